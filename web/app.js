// The page: files chosen or dropped go to the worker one after another;
// each gets its entry in the results, with a progress bar and a Stop
// button while it waits or runs, then surfmend's messages and the
// repaired file to download once the run ended cleanly.
import { damageOf, repairedName } from './repair.js';
import { startWorker } from './worker-start.js';

const results = document.getElementById('results');
// Set when the build holds the optional model view: what it costs to load.
const viewSize = document.documentElement.dataset.view;
// The file each entry was made for, for the view.
const inputs = new WeakMap();
// One file at a time goes to the worker; the others wait their turn. A
// job is { id, entry, file, bar }.
const queue = [];
let running = null;
let nextId = 0;

function newWorker() {
  const started = startWorker('repair-worker.js', { type: 'module' });
  started.onmessage = ({ data }) => answer(data);
  started.onerror = (event) => workerFailed(event.message);
  return started;
}
let worker = newWorker();

function sendNext() {
  if (running !== null || queue.length === 0) return;
  running = queue.shift();
  running.entry.querySelector('.status').textContent = 'Repairing…';
  worker.postMessage({ id: running.id, file: running.file });
}

function answer(data) {
  if (data.workerFailed !== undefined) {
    workerFailed(data.workerFailed);
    return;
  }
  if (running === null || data.id !== running.id) return;
  if (data.progress !== undefined) {
    running.bar.value = data.progress;
    return;
  }
  const done = running;
  running = null;
  show(done.entry, data);
  sendNext();
}

// A worker that cannot start answers no file: every file waiting is told.
function workerFailed(reason) {
  const jobs = [running, ...queue].filter((job) => job !== null);
  running = null;
  queue.length = 0;
  for (const job of jobs) {
    show(job.entry, { failure: reason || 'its worker could not start' });
  }
}

// "Stop": the file's run ends at once, its worker with it, and the next
// file goes to a new one; a file still waiting just leaves the queue.
function stop(job) {
  if (job === running) {
    worker.terminate();
    worker = newWorker();
    running = null;
  } else {
    queue.splice(queue.indexOf(job), 1);
  }
  clearProgress(job.entry);
  job.entry.className = 'stopped';
  job.entry.append(element('p', 'Stopped: nothing was repaired or written.'));
  sendNext();
}

function clearProgress(entry) {
  for (const part of entry.querySelectorAll('.status, progress, button.stop')) {
    part.remove();
  }
}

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
  clearProgress(entry);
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
    const bar = element('progress');
    bar.max = 1;
    bar.value = 0;
    bar.setAttribute('aria-label', `Progress of ${file.name}`);
    const button = element('button', 'Stop', 'stop');
    button.type = 'button';
    const job = { id: nextId++, entry, file, bar };
    button.addEventListener('click', () => stop(job));
    entry.append(element('h2', file.name), element('p', 'Waiting…', 'status'),
                 bar, button);
    results.append(entry);
    queue.push(job);
  }
  sendNext();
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
