// The document Print sends, on the print dialog page: a file chooser whose
// file goes to the host (POST document, its name percent-encoded in
// X-Document-Name), which checks its kind and keeps it until a job has taken
// it; the name shown, and Remove to go back to the test page.
'use strict';

// The largest document the host takes, until the state says.
let documentLimit = 32 * 1024 * 1024;

// Shows the chosen document's name (as text), or that the test page is sent.
function renderDocument() {
  if (!state)
    return;
  if (Number.isInteger(state.documentLimit))
    documentLimit = state.documentLimit;
  const chosen = state.document;
  const name = document.getElementById('document-name');
  name.textContent = chosen ? chosen.name : pageText('document.none');
  name.classList.toggle('none', !chosen);
  document.getElementById('document-remove').hidden = !chosen;
}

function setDocumentStatus(text) {
  document.getElementById('document-status').textContent = text;
}

// Why the host refused the document, in the page's words where it has them.
async function documentRefusal(response, name) {
  if (response.status === 413)
    return pageText('document.tooLarge', { name, limit: Math.floor(documentLimit / (1024 * 1024)) });
  if (response.status === 415)
    return pageText('document.wrongKind', { name });
  return pageText('status.hostRefused', { command: 'document', answer: (await response.text()).trim() });
}

// Sends the file to the host (or, with file null, asks it to remove the
// document) and draws the state it answers.
async function sendDocument(file) {
  const remove = file === null;
  const name = remove ? '' : file.name;
  if (!remove && file.size > documentLimit) {
    setDocumentStatus(pageText('document.tooLarge', { name, limit: Math.floor(documentLimit / (1024 * 1024)) }));
    return;
  }
  setBusy(1);
  setDocumentStatus(remove ? '' : pageText('document.sending', { name }));
  try {
    const response = await fetch(remove ? 'document/remove' : 'document', remove ? { method: 'POST' } : {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream', 'X-Document-Name': encodeURIComponent(name) },
      body: file,
    });
    if (!response.ok) {
      setDocumentStatus(await documentRefusal(response, name));
      return;
    }
    const answer = await response.json();
    render(answer.state);
    setDocumentStatus(pageText(remove ? 'document.removed' : 'document.chosen', { name }));
  } catch (error) {
    setDocumentStatus(error.message);
  } finally {
    setBusy(-1);
  }
}

document.getElementById('document-choose').addEventListener('click', () => document.getElementById('document-file').click());
document.getElementById('document-file').addEventListener('change', (event) => {
  const file = event.target.files[0];
  // The same file chosen again is sent again.
  event.target.value = '';
  if (file)
    sendDocument(file);
});
document.getElementById('document-remove').addEventListener('click', () => sendDocument(null));
document.addEventListener('dialog-state', renderDocument);
