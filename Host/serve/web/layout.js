// The Layout section of the print dialog page, beside Copies & Pages: pages
// per sheet, orientation, odd or even pages, reverse order and fitting the
// paper, each the host's command of the same name ("number-up",
// "orientation", "page-set", "reverse", "fit") and drawn from the state's
// jobSettings, so that a refusal puts the field back.
'use strict';

function renderLayout() {
  const settings = state && state.jobSettings;
  if (!settings)
    return;
  document.getElementById('number-up').value = String(settings.numberUp);
  document.getElementById('orientation').value = settings.orientation;
  document.getElementById('page-set').value = settings.pageSet;
  document.getElementById('reverse').checked = settings.reverse;
  document.getElementById('fit').checked = settings.fit;
}

async function changeLayout(command, value) {
  const step = await play(command, [value]);
  if (step && !step.ok)
    renderLayout();
}

document.addEventListener('dialog-state', renderLayout);
for (const command of ['number-up', 'orientation', 'page-set'])
  document.getElementById(command).addEventListener('change', (event) => changeLayout(command, event.target.value));
for (const command of ['reverse', 'fit'])
  document.getElementById(command).addEventListener('change',
    (event) => changeLayout(command, event.target.checked ? 'yes' : 'no'));
