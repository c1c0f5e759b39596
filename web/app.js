// The page: files chosen or dropped go to the worker one after another;
// each gets its entry in the results, with surfmend's messages, and the
// repaired file to download once the run ended cleanly.
import { damageOf, repairedName } from './repair.js';
import { startWorker } from './worker-start.js';

const results = document.getElementById('results');
// Set when the build holds the optional model view: what it costs to load.
const viewSize = document.documentElement.dataset.view;
// The file each entry was made for, for the view.
const inputs = new WeakMap();
const worker = startWorker('repair-worker.js', { type: 'module' });
const waiting = new Map();
let nextId = 0;

// A worker that cannot start answers no file: every file waiting is told.
function workerFailed(reason) {
  for (const [id, entry] of waiting) {
    waiting.delete(id);
    show(entry, { failure: reason || 'its worker could not start' });
  }
}

worker.onmessage = ({ data }) => {
  if (data.workerFailed !== undefined) {
    workerFailed(data.workerFailed);
    return;
  }
  const entry = waiting.get(data.id);
  waiting.delete(data.id);
  if (entry) show(entry, data);
};
worker.onerror = (event) => workerFailed(event.message);

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

// surfmend's first 14 lines on standard error are its banner, the same
// for every run.
const kBannerLines = 14;

// What surfmend printed: its progress and repairs, then its warnings and
// errors without the banner, with the count of lines left out.
function messages(result) {
  const shown = [...result.out.lines, ...result.err.lines.slice(kBannerLines)];
  const omitted = result.out.omitted + result.err.omitted;
  let text = shown.join('\n');
  if (omitted > 0) text += `\n… and ${omitted} more lines not shown.`;
  return element('pre', text);
}

function show(entry, result) {
  entry.querySelector('.status').remove();
  if (result.failure) {
    entry.className = 'failed';
    entry.append(element('p', `The page could not run the repair: ${result.failure}.`));
    return;
  }
  const repairs = result.out.lines.filter((line) => line.includes('*** Fixed'));
  const damage = damageOf(result.err.lines.slice(kBannerLines));
  if (result.status !== 0) {
    entry.className = 'failed';
    entry.append(element('p', 'surfmend could not read this file, so nothing '
      + 'was repaired. Its messages say why; ask the sender for a fresh copy.'));
  } else if (damage !== null) {
    // Never "keep your file as it is": it is not whole.
    entry.className = 'damaged';
    entry.append(element('p', 'This does not read as a whole IGES file: '
      + `${damage} Ask the sender for a fresh copy.`));
  }
  if (result.status !== 0) {
    // Said above.
  } else if (result.output && result.output.length > 0) {
    if (damage === null) entry.className = 'repaired';
    entry.append(element('p', `Repaired ${repairs.length} trimmed `
      + `surface${repairs.length === 1 ? '' : 's'}.`));
    const name = repairedName(entry.dataset.name);
    const link = element('a', `Download ${name}`, 'download');
    const repaired = new Blob([result.output],
                              { type: 'application/octet-stream' });
    link.href = URL.createObjectURL(repaired);
    link.download = name;
    entry.append(link);
    if (viewSize) offerView(entry, repaired, result.out.lines);
  } else if (damage === null) {
    entry.className = 'sound';
    entry.append(element('p', 'Nothing to repair: keep your file as it is.'));
  }
  entry.append(messages(result));
}

// Open CASCADE needs about 200 times a file's size in memory to show it:
// larger files are not offered the view.
const kLargestViewedFile = 10 * 1024 * 1024;

// A button that loads the model view, never loaded before it is pressed.
function offerView(entry, repaired, outLines) {
  const place = element('div', undefined, 'view');
  if (inputs.get(entry).size > kLargestViewedFile) {
    place.append(element('p', 'The model view is offered for files up to '
      + '10 MB; this one is larger.', 'note'));
    entry.append(place);
    return;
  }
  const button = element('button', 'Show the model', 'view');
  button.type = 'button';
  const note = element('p', `Loads ${viewSize} more: Open CASCADE through `
    + 'occt-import-js (LGPL-2.1) and three.js (MIT), from this site.', 'note');
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const { showModel } = await import('./view/view.js');
      const after = await repaired.arrayBuffer();
      const before = await inputs.get(entry).arrayBuffer();
      // A browser that cannot draw says so in the place; nothing to ask.
      if (!await showModel(place, { before, after, outLines })) button.remove();
    } catch (error) {
      place.querySelector('.status')?.remove();
      const reason = String(error).replace(/\.+$/, '');
      place.append(element('p', `The model could not be shown: ${reason}.`));
    }
  });
  place.append(button, note);
  entry.append(place);
}

function repair(files) {
  for (const file of files) {
    const entry = element('li');
    entry.dataset.name = file.name;
    inputs.set(entry, file);
    entry.append(element('h2', file.name), element('p', 'Repairing…', 'status'));
    results.append(entry);
    const id = nextId++;
    waiting.set(id, entry);
    worker.postMessage({ id, file });
  }
}

const input = document.getElementById('files');
input.addEventListener('change', () => {
  repair([...input.files]);
  input.value = '';
});
const drop = document.getElementById('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  repair([...event.dataTransfer.files]);
});
// The drop area is no control of its own: Enter or Space opens the chooser.
drop.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    input.click();
  }
});
