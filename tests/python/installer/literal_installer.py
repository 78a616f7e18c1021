"""The installer's five operations written literally from their algorithms, on Python's
own text files: the reference that the differential test holds the module to.

`opened_for_write` records whether the last call got as far as truncating its file, so
the test can tell a failure of the literal rewrite (which loses the old content) from a
failure before it.
"""

opened_for_write = False


def _insert(file_path, code_to_add, target_line, copied):
    global opened_for_write
    opened_for_write = False
    try:
        with open(file_path) as file:
            lines = file.readlines()
        new_lines = []
        found = False
        for i, line in enumerate(lines):
            new_lines.append(line)
            if target_line in line and not found:
                if copied == 0:
                    if line.endswith("\n"):
                        new_lines[-1] = line[:-1]
                elif i + 1 < len(lines):
                    for k in range(1, copied + 1):
                        new_lines.append(lines[i + k])
                new_lines.append(code_to_add)
                found = True
        if not found:
            print(f"Target line '{target_line}' not found in file. Code not added.")
            return
        with open(file_path, "w") as file:
            opened_for_write = True
            for piece in new_lines:
                file.write(piece)
    except Exception as e:
        print(f"An error occurred: {e}")


def add_code_after_line(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, 0)


def add_code_after_two_lines(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, 1)


def add_code_after_three_lines(file_path, code_to_add, target_line):
    _insert(file_path, code_to_add, target_line, 3)


def _delete(file_path, start_markers, opening, closing):
    global opened_for_write
    opened_for_write = False
    with open(file_path) as file:
        lines = file.readlines()
    new_lines = []
    in_block = False
    balance = 0
    for line in lines:
        if any(marker in line for marker in start_markers):
            in_block = True
            balance = 0
        if in_block:
            balance += line.count(opening)
            balance -= line.count(closing)
            if balance <= 0:
                in_block = False
            continue
        new_lines.append(line)
    with open(file_path, "w") as file:
        opened_for_write = True
        file.writelines(new_lines)


def delete_blocks_from_html_file(file_path, start_markers):
    _delete(file_path, start_markers, "<div", "</div>")


def delete_blocks_from_js_file(file_path, start_markers):
    _delete(file_path, start_markers, "{", "}")
