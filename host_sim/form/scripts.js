// Behaviour of the session settings form: each strategy's options show only
// while that strategy is chosen, and saving stores the form as one JSON object.

document.addEventListener('DOMContentLoaded', function () {
    togglePemberOptions();
    setUpSaving();
});

// Options of the Pember and Brindel strategies; leaving Brindel forgets its
// lucky number so that a stale one is never saved.
function togglePemberOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var pemberContainer = document.getElementById('container_Pember');
    var brindelContainer = document.getElementById('container_Brindel');
    var BrindelInput = document.getElementById('Brindel_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Pember') {
            pemberContainer.classList.remove('hidden');
            brindelContainer.classList.add('hidden');
            setRequired(pemberContainer, true);
            setRequired(brindelContainer, false);
        } else if (strategyDropdown.value === 'Brindel') {
            brindelContainer.classList.remove('hidden');
            pemberContainer.classList.add('hidden');
            setRequired(brindelContainer, true);
            setRequired(pemberContainer, false);
        } else {
            pemberContainer.classList.add('hidden');
            brindelContainer.classList.add('hidden');
            setRequired(pemberContainer, false);
            setRequired(brindelContainer, false);
            BrindelInput.value = "";
        }
    });
}

// A hidden control must not be required, or the form could not be saved.
function setRequired(element, isRequired) {
    var inputs = element.querySelectorAll('select, input');
    inputs.forEach(function (input) {
        if (isRequired) {
            input.setAttribute('required', 'required');
        } else {
            input.removeAttribute('required');
        }
    });
}

// The application saves what the form submits, one member per named control;
// this page shows that object instead of storing it.
function setUpSaving() {
    var form = document.getElementById('settings_form');
    var saved = document.getElementById('saved_form_data');
    form.addEventListener('submit', function (event) {
        event.preventDefault();
        var data = {};
        new FormData(form).forEach(function (value, key) {
            data[key] = value;
        });
        saved.textContent = JSON.stringify(data, null, 4);
    });
}
