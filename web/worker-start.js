// Every worker of the page starts from a blob: URL that loads its script.
// A worker started from a file of the site takes its security policy from
// that file's response, and a plain static server (python3 -m http.server)
// sends none; a worker started from a blob: URL takes the page's own
// policy, which allows no connection but to the page's files.

// `url`, absolute or from the page, as a worker of `type` ('module' or
// 'classic'). A classic worker finds its script's address in
// self.workerScript, for the files it loads beside it.
export function startWorker(url, { type = 'classic' } = {}) {
  const script = JSON.stringify(new URL(url, document.baseURI).href);
  // A module comes by import(): a static import from a blob: module fails
  // in Chromium. What the page sends before the module has set its
  // handler waits, and is handed to it in order; a module that cannot be
  // loaded answers { workerFailed: reason }.
  const source = type === 'module'
    ? `const early = [];
self.onmessage = (event) => early.push(event);
import(${script}).then(() => {
  for (const event of early) self.onmessage(event);
}, (error) => self.postMessage({ workerFailed: String(error) }));
`
    : `self.workerScript = ${script};\nimportScripts(self.workerScript);\n`;
  const loader = URL.createObjectURL(
    new Blob([source], { type: 'text/javascript' }));
  return new Worker(loader, { type });
}
