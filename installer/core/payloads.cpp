/*
 * Hands out fixed HTML and JavaScript fragments that add a strategy choice and its input checks to
 * a web page. They depend on one another by name: the script compares the dropdown with the
 * option's value, and the second fragment calls the function that the third declares. Each view
 * points to a static literal, so it stays valid for the whole run.
 */
#include "payloads.hpp"

namespace quintara::installer {

// The option's value must stay spelled as code3() compares it, or choosing it would run that
// script's else-branch and check nothing.
std::string_view code1() {
  static constexpr std::string_view kText =
      "\n"
      "                                                "
      "<option value=\"Quintara\">Quintara</option>\n";
  return kText;
}

// The call looks up the elements and adds the change listener; no value is checked until the
// dropdown changes. A second call would add another listener with its own validateQuintara.
std::string_view code2() {
  static constexpr std::string_view kText = "\ntoggleQuintaraOptions();\n";
  return kText;
}

// With max_loss at 200 the script accepts a base unit of 2 (200 * 0.01) and a goal of 40 (200 *
// 0.2), each give or take 0.0001. Input that is not a number clears both messages, since an empty
// custom validity marks a field as valid. Removing the listeners works because they were added
// with the same function object.
std::string_view code3() {
  static constexpr std::string_view kText =
      "\n"
      "function toggleQuintaraOptions() {\n"
      "    const strategyDropdown = document.getElementById('option_menu_strategy');\n"
      "    const unitOptions = document.getElementById('option_menu_base_unit');\n"
      "    const profitGoalInput = document.getElementById('goal'); \n"
      "    const lossToleranceInput = document.getElementById('max_loss');\n"
      "\n"
      "    function validateQuintara() {\n"
      "        const lossTolerance = parseFloat(lossToleranceInput.value);\n"
      "        const baseUnit = parseFloat(unitOptions.value);\n"
      "        const profitGoal = parseFloat(profitGoalInput.value);\n"
      "\n"
      "        if (isNaN(lossTolerance) || isNaN(baseUnit) || isNaN(profitGoal)) {\n"
      "            unitOptions.setCustomValidity('');\n"
      "            profitGoalInput.setCustomValidity('');\n"
      "            return;\n"
      "        }\n"
      "\n"
      "        const baseUnitThreshold = lossTolerance * 0.01;  // 1% of loss tolerance\n"
      "        const profitGoalThreshold = lossTolerance * 0.2;  // 20% of loss tolerance\n"
      "\n"
      "        let baseUnitValid = Math.abs(baseUnit - baseUnitThreshold) <= 0.0001;\n"
      "        let profitGoalValid = Math.abs(profitGoal - profitGoalThreshold) <= 0.0001;\n"
      "\n"
      "        if (!baseUnitValid) {\n"
      "            unitOptions.setCustomValidity('Base unit must be within 1% of the loss "
      "tolerance.');\n"
      "        } else {\n"
      "            unitOptions.setCustomValidity('');\n"
      "        }\n"
      "\n"
      "        if (!profitGoalValid) {\n"
      "            profitGoalInput.setCustomValidity('Profit goal must be within 20% of the "
      "loss tolerance.');\n"
      "        } else {\n"
      "            profitGoalInput.setCustomValidity('');\n"
      "        }\n"
      "    }\n"
      "\n"
      "    strategyDropdown.addEventListener('change', function () {\n"
      "        if (this.value === \"Quintara\") {\n"
      "            // Validate on input changes\n"
      "            unitOptions.addEventListener('input', validateQuintara);\n"
      "            profitGoalInput.addEventListener('input', validateQuintara);\n"
      "            lossToleranceInput.addEventListener('input', validateQuintara);\n"
      "\n"
      "            // Validate immediately in case values are already set\n"
      "            validateQuintara();\n"
      "        } else {\n"
      "            // Remove validation when another strategy is selected\n"
      "            unitOptions.setCustomValidity('');\n"
      "            profitGoalInput.setCustomValidity('');\n"
      "\n"
      "            // Remove event listeners to prevent duplicates\n"
      "            unitOptions.removeEventListener('input', validateQuintara);\n"
      "            profitGoalInput.removeEventListener('input', validateQuintara);\n"
      "            lossToleranceInput.removeEventListener('input', validateQuintara);\n";
  return kText;
}

}  // namespace quintara::installer
