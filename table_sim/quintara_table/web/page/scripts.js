// The host page's own plans: each shows its options only while it is the chosen plan.
// The toggles run once, at the end of the page, when every element exists.

function toggleSquaresOptions() {
    const strategyDropdown = document.getElementById('option_menu_strategy');
    const squaresOptions = document.getElementById('squares_options');
    strategyDropdown.addEventListener('change', function () {
        squaresOptions.hidden = this.value !== "Squares";
    });
}

function toggleChaseOptions() {
    const strategyDropdown = document.getElementById('option_menu_strategy');
    const chaseLuckyNumberInput = document.getElementById('chase_lucky_number');
    strategyDropdown.addEventListener('change', function () {
        if (this.value === "Chase") {
            chaseLuckyNumberInput.disabled = false;
        } else {
            chaseLuckyNumberInput.disabled = true;
            chaseLuckyNumberInput.value = "";
        }
    });
}

toggleChaseOptions();
toggleSquaresOptions();
