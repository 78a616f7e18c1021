// The three texts that the load inserts into the host's page and script.
//
// `code1` is the Quintara option for the strategy dropdown of index.html, `code2` the
// call that runs the validation function once, and `code3` the validation function
// itself. Each begins and ends with a line feed, because the insertion adds none of its
// own. `code3` deliberately stops inside three open blocks (an else-branch, the
// dropdown's change listener with its addEventListener call, and the function): the
// three host lines that the three-line insertion repeats after it close them.
#pragma once

#include <string_view>

namespace quintara::installer {

// The option anchor of index.html, the toggle anchor and the chase anchor of scripts.js.
inline constexpr std::string_view kOptionAnchor = "<option value=\"Zenithar\">Zenithar</option>";
inline constexpr std::string_view kToggleAnchor = "toggleSquaresOptions();";
inline constexpr std::string_view kChaseAnchor = "chaseLuckyNumberInput.value = \"\";";

std::string_view code1();
std::string_view code2();
std::string_view code3();

}  // namespace quintara::installer
