// The preview of the first sheet on the print dialog page: the pages the
// host drew (state.preview; GET preview while it draws, the pages at
// preview/DRAWING/N.png) laid on the chosen paper as they will land: the
// paper turned for a landscape orientation, numberUp pages to a side in a
// grid, and with two-sided printing the back beside the front, upside down
// where the sheet turns over its short edge. A sheet the host could not
// draw is shown plain and the note says so.
'use strict';

// How often the page reads the preview again while the host draws it.
const PREVIEW_READ_MS = 300;
// The longer side of a drawn sheet, in pixels.
const SHEET_PIXELS = 150;

// Columns and rows of pages on a portrait sheet, by pages per side; a
// landscape sheet has them the other way round.
const SHEET_GRIDS = { 1: [1, 1], 2: [1, 2], 4: [2, 2], 6: [2, 3], 9: [3, 3], 16: [4, 4] };

let previewReading = false;

// True when the orientation turns the paper on its side.
function isLandscape(orientation) {
  return orientation === 'landscape' || orientation === 'reverse-landscape';
}

// True when both sides of the sheet are printed.
function isTwoSided(duplex) {
  return Boolean(duplex) && !['None', 'False', 'Simplex'].includes(duplex);
}

// One side of the sheet: its grid of pages, from page first (1 up).
function drawSide(preview, first, width, height, upsideDown) {
  const side = document.createElement('div');
  side.className = 'preview-sheet';
  side.style.width = `${width}px`;
  side.style.height = `${height}px`;
  const up = SHEET_GRIDS[preview.numberUp] ? preview.numberUp : 1;
  let [columns, rows] = SHEET_GRIDS[up];
  if (width > height)
    [columns, rows] = [rows, columns];
  side.style.gridTemplateColumns = `repeat(${columns}, 1fr)`;
  side.style.gridTemplateRows = `repeat(${rows}, 1fr)`;
  const turned = (preview.orientation || '').startsWith('reverse') !== upsideDown;
  for (let i = 0; i < up; i++) {
    const cell = document.createElement('div');
    cell.className = 'preview-cell';
    const page = first + i;
    if (preview.drawn && page <= preview.pages) {
      const image = document.createElement('img');
      image.className = 'preview-page';
      image.alt = '';
      image.src = `preview/${preview.drawing}/${page}.png`;
      if (turned)
        image.classList.add('turned');
      cell.appendChild(image);
    }
    side.appendChild(cell);
  }
  return side;
}

// A side with its caption ("Front", "Back") when both sides are printed.
function captioned(side, caption) {
  const figure = document.createElement('figure');
  figure.className = 'preview-side';
  figure.appendChild(side);
  if (caption) {
    const text = document.createElement('figcaption');
    text.textContent = caption;
    figure.appendChild(text);
  }
  return figure;
}

// The note under the sheet: drawing, or why the sheet is plain.
function previewNote(preview) {
  if (preview.pending)
    return pageText('preview.drawing');
  if (preview.drawn)
    return '';
  const kind = state && state.document ? state.document.type : 'application/postscript';
  const drawable = ['application/pdf', 'application/postscript'].includes(kind);
  return pageText(drawable ? 'preview.cannotDraw' : 'preview.noKind');
}

// The sheet for assistive technology: paper, orientation, pages per side, sides.
function previewLabel(preview) {
  const twoSided = isTwoSided(preview.duplex);
  return pageText('preview.label', {
    paper: preview.paper.name || `${Math.round(preview.paper.width)} × ${Math.round(preview.paper.length)}`,
    orientation: pageText(`preview.orientation.${preview.orientation}`, {}, preview.orientation),
    numberUp: preview.numberUp,
    sides: pageText(twoSided ? 'preview.twoSides' : 'preview.oneSide'),
  });
}

// Draws the preview as it stands.
function drawPreview(preview) {
  const box = document.getElementById('preview-sheets');
  const section = document.getElementById('preview');
  if (!preview) {
    section.hidden = true;
    return;
  }
  section.hidden = false;
  section.dataset.pending = String(preview.pending);
  section.dataset.drawn = String(preview.drawn);
  let width = preview.paper.width;
  let height = preview.paper.length;
  if (isLandscape(preview.orientation))
    [width, height] = [height, width];
  const scale = SHEET_PIXELS / Math.max(width, height, 1);
  width = Math.round(width * scale);
  height = Math.round(height * scale);
  const sides = [];
  const twoSided = isTwoSided(preview.duplex);
  sides.push(captioned(drawSide(preview, 1, width, height, false), twoSided ? pageText('preview.front') : ''));
  if (twoSided) {
    // Turned over its short edge, the back comes upside down (a landscape
    // page turns the other way).
    const tumbles = (preview.duplex === 'DuplexTumble') !== isLandscape(preview.orientation);
    sides.push(captioned(drawSide(preview, 1 + (SHEET_GRIDS[preview.numberUp] ? preview.numberUp : 1), width, height,
      tumbles), pageText('preview.back')));
  }
  box.replaceChildren(...sides);
  box.setAttribute('aria-label', previewLabel(preview));
  document.getElementById('preview-note').textContent = previewNote(preview);
}

// Reads the preview again until the host has drawn it.
async function followPreview() {
  if (previewReading)
    return;
  previewReading = true;
  try {
    for (;;) {
      await pause(PREVIEW_READ_MS);
      const response = await fetch('preview');
      if (!response.ok)
        return;
      const preview = await response.json();
      if (state)
        state.preview = preview;
      drawPreview(preview);
      if (!preview.pending)
        return;
    }
  } catch (error) {
    // The host no longer answers: nothing more will come.
  } finally {
    previewReading = false;
  }
}

document.addEventListener('dialog-state', () => {
  if (!state)
    return;
  drawPreview(state.preview);
  if (state.preview && state.preview.pending)
    followPreview();
});
