"""The payload texts built independently of the module: code3 from its 54 lines as
(indentation, text) pairs."""

CODE1 = "\n" + " " * 48 + '<option value="Quintara">Quintara</option>' + "\n"
CODE2 = "\ntoggleQuintaraOptions();\n"

FUNCTION_LINES = [
    (0, "function toggleQuintaraOptions() {"),
    (4, "const strategyDropdown = document.getElementById('option_menu_strategy');"),
    (4, "const unitOptions = document.getElementById('option_menu_base_unit');"),
    (4, "const profitGoalInput = document.getElementById('goal'); "),
    (4, "const lossToleranceInput = document.getElementById('max_loss');"),
    (0, ""),
    (4, "function validateQuintara() {"),
    (8, "const lossTolerance = parseFloat(lossToleranceInput.value);"),
    (8, "const baseUnit = parseFloat(unitOptions.value);"),
    (8, "const profitGoal = parseFloat(profitGoalInput.value);"),
    (0, ""),
    (8, "if (isNaN(lossTolerance) || isNaN(baseUnit) || isNaN(profitGoal)) {"),
    (12, "unitOptions.setCustomValidity('');"),
    (12, "profitGoalInput.setCustomValidity('');"),
    (12, "return;"),
    (8, "}"),
    (0, ""),
    (8, "const baseUnitThreshold = lossTolerance * 0.01;  // 1% of loss tolerance"),
    (8, "const profitGoalThreshold = lossTolerance * 0.2;  // 20% of loss tolerance"),
    (0, ""),
    (8, "let baseUnitValid = Math.abs(baseUnit - baseUnitThreshold) <= 0.0001;"),
    (8, "let profitGoalValid = Math.abs(profitGoal - profitGoalThreshold) <= 0.0001;"),
    (0, ""),
    (8, "if (!baseUnitValid) {"),
    (12, "unitOptions.setCustomValidity('Base unit must be within 1% of the loss tolerance.');"),
    (8, "} else {"),
    (12, "unitOptions.setCustomValidity('');"),
    (8, "}"),
    (0, ""),
    (8, "if (!profitGoalValid) {"),
    (
        12,
        "profitGoalInput.setCustomValidity("
        "'Profit goal must be within 20% of the loss tolerance.');",
    ),
    (8, "} else {"),
    (12, "profitGoalInput.setCustomValidity('');"),
    (8, "}"),
    (4, "}"),
    (0, ""),
    (4, "strategyDropdown.addEventListener('change', function () {"),
    (8, 'if (this.value === "Quintara") {'),
    (12, "// Validate on input changes"),
    (12, "unitOptions.addEventListener('input', validateQuintara);"),
    (12, "profitGoalInput.addEventListener('input', validateQuintara);"),
    (12, "lossToleranceInput.addEventListener('input', validateQuintara);"),
    (0, ""),
    (12, "// Validate immediately in case values are already set"),
    (12, "validateQuintara();"),
    (8, "} else {"),
    (12, "// Remove validation when another strategy is selected"),
    (12, "unitOptions.setCustomValidity('');"),
    (12, "profitGoalInput.setCustomValidity('');"),
    (0, ""),
    (12, "// Remove event listeners to prevent duplicates"),
    (12, "unitOptions.removeEventListener('input', validateQuintara);"),
    (12, "profitGoalInput.removeEventListener('input', validateQuintara);"),
    (12, "lossToleranceInput.removeEventListener('input', validateQuintara);"),
]

CODE3 = "\n" + "".join(" " * indent + text + "\n" for indent, text in FUNCTION_LINES)

OPTION_ANCHOR = '<option value="Zenithar">Zenithar</option>'
TOGGLE_ANCHOR = "toggleSquaresOptions();"
CHASE_ANCHOR = 'chaseLuckyNumberInput.value = "";'
