// The view's worker: Open CASCADE, through occt-import-js, reads a model
// into triangles here, so that the page stays responsive while it works.
/* global occtimportjs */
// Started from a blob: URL (worker-start.js): the files beside this one
// are found from its own address.
const here = self.workerScript ?? self.location.href;
importScripts(new URL('occt-import-js.js', here).href);

let occt = null;

// The model's faces, each one set of triangles: the children of the
// model's root that have meshes, in order.
function facesOf(bytes) {
  const model = occt.ReadFile('iges', new Uint8Array(bytes), null);
  if (!model.success) return null;
  const faces = [];
  for (const child of model.root.children) {
    if (child.meshes.length === 0) continue;
    const positions = [];
    const indices = [];
    for (const at of child.meshes) {
      const mesh = model.meshes[at];
      const base = positions.length / 3;
      // One by one: spread into push() would overflow the stack on a
      // face of many triangles.
      for (const value of mesh.attributes.position.array) positions.push(value);
      for (const index of mesh.index.array) indices.push(base + index);
    }
    faces.push({ position: new Float32Array(positions),
                 index: new Uint32Array(indices) });
  }
  return faces;
}

self.onmessage = async ({ data: { before, after } }) => {
  try {
    occt ??= await occtimportjs({
      locateFile: (name) => new URL(name, here).href,
    });
    const models = { before: facesOf(before), after: facesOf(after) };
    const transfer = [];
    for (const faces of Object.values(models)) {
      for (const face of faces ?? []) {
        transfer.push(face.position.buffer, face.index.buffer);
      }
    }
    self.postMessage(models, transfer);
  } catch (error) {
    self.postMessage({ failure: String(error) });
  }
};
