// "Show the model": the file before and after the repair, side by side,
// rendered with three.js from the triangles that Open CASCADE makes of it
// in a worker; the repaired faces in orange. Loaded only when asked for.
import * as THREE from './three.module.js';

import { startWorker } from '../worker-start.js';
import { repairedDes, repairedFaces, trimmedSurfaceDes } from './faces.js';

const kFaceColour = 0x9aa5b1;
const kRepairedColour = 0xe66a00;

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

// Both models' faces, read in a worker of their own that ends with them.
function readModels(before, after) {
  const worker = startWorker(new URL('./view-worker.js', import.meta.url));
  return new Promise((resolve) => {
    worker.onmessage = ({ data }) => {
      worker.terminate();
      resolve(data);
    };
    worker.onerror = (event) => {
      worker.terminate();
      resolve({ failure: event.message || 'the view could not start' });
    };
    worker.postMessage({ before, after });
  });
}

function meshOf(face, repaired) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(face.position, 3));
  geometry.setIndex(new THREE.BufferAttribute(face.index, 1));
  geometry.computeVertexNormals();
  const material = new THREE.MeshLambertMaterial({
    color: repaired ? kRepairedColour : kFaceColour,
    side: THREE.DoubleSide,
  });
  return new THREE.Mesh(geometry, material);
}

// One model as a group of meshes, the repaired faces coloured.
function groupOf(faces, marks) {
  const group = new THREE.Group();
  faces.forEach((face, at) => group.add(meshOf(face, marks?.[at] ?? false)));
  return group;
}

// Two views that turn together: drag, or the arrow keys, to turn; the
// wheel, or + and -, to come closer.
class TwinViews {
  constructor(groups, canvases) {
    this.groups = groups;
    this.views = canvases.map((canvas, at) => this.viewOn(canvas, groups[at]));
    const bounds = new THREE.Box3();
    for (const group of groups) bounds.expandByObject(group);
    const sphere = bounds.isEmpty() ? new THREE.Sphere(new THREE.Vector3(), 1)
      : bounds.getBoundingSphere(new THREE.Sphere());
    this.centre = sphere.center;
    this.radius = Math.max(sphere.radius, 1e-6);
    this.distance = 2.2 * this.radius;
    this.turn = { x: -0.35, y: 0.2 };
    for (const group of groups) group.position.sub(this.centre);
    for (const canvas of canvases) this.listenTo(canvas);
    this.draw();
  }

  // A canvas's renderer, camera and scene: its model and the lights.
  viewOn(canvas, group) {
    const renderer = new THREE.WebGLRenderer({ canvas, antialias: true,
                                               preserveDrawingBuffer: true });
    renderer.setPixelRatio(window.devicePixelRatio);
    renderer.setSize(canvas.clientWidth, canvas.clientHeight, false);
    renderer.setClearColor(0xffffff);
    const camera = new THREE.PerspectiveCamera(
      40, canvas.clientWidth / canvas.clientHeight, 0.01, 1000);
    const scene = new THREE.Scene();
    scene.add(new THREE.AmbientLight(0xffffff, 0.6));
    const light = new THREE.DirectionalLight(0xffffff, 2.4);
    light.position.set(1, 2, 3);
    scene.add(light, group);
    return { renderer, camera, scene };
  }

  listenTo(canvas) {
    let last = null;
    canvas.addEventListener('pointerdown', (event) => {
      last = { x: event.clientX, y: event.clientY };
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (last === null) return;
      this.turnBy((event.clientY - last.y) * 0.01,
                  (event.clientX - last.x) * 0.01);
      last = { x: event.clientX, y: event.clientY };
    });
    canvas.addEventListener('pointerup', () => { last = null; });
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      this.zoomBy(event.deltaY > 0 ? 1.1 : 1 / 1.1);
    }, { passive: false });
    canvas.addEventListener('keydown', (event) => {
      const keys = {
        ArrowLeft: () => this.turnBy(0, -0.1),
        ArrowRight: () => this.turnBy(0, 0.1),
        ArrowUp: () => this.turnBy(-0.1, 0),
        ArrowDown: () => this.turnBy(0.1, 0),
        '+': () => this.zoomBy(1 / 1.1),
        '-': () => this.zoomBy(1.1),
      };
      if (keys[event.key]) {
        event.preventDefault();
        keys[event.key]();
      }
    });
  }

  turnBy(x, y) {
    this.turn.x += x;
    this.turn.y += y;
    this.draw();
  }

  zoomBy(factor) {
    this.distance = Math.min(Math.max(this.distance * factor, this.radius),
                             20 * this.radius);
    this.draw();
  }

  draw() {
    this.views.forEach(({ renderer, camera, scene }, at) => {
      this.groups[at].rotation.set(this.turn.x, this.turn.y, 0);
      camera.position.set(0, 0, this.distance);
      camera.near = this.distance / 100;
      camera.far = this.distance * 10;
      camera.updateProjectionMatrix();
      renderer.render(scene, camera);
    });
  }
}

function counted(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

// The picture's caption; only the after picture marks the repaired faces.
function caption(name, faces, surfaces, marks) {
  if (faces === null) return `${name}: Open CASCADE could not read it.`;
  let text = `${name}: ${counted(faces.length, 'face', 'faces')} of `
    + `${counted(surfaces, 'trimmed surface', 'trimmed surfaces')}`;
  if (marks) text += `, ${marks.filter(Boolean).length} repaired in orange`;
  return `${text}.`;
}

// Whether this browser can draw with WebGL at all.
function canDraw() {
  const probe = document.createElement('canvas');
  return (probe.getContext('webgl2') ?? probe.getContext('webgl')) !== null;
}

export const kCannotDraw = 'This browser cannot draw 3D here.';

// Shows the model in `place`: `before` and `after` are the file's bytes,
// `outLines` what surfmend printed on standard output. Throws the worker's
// reason when Open CASCADE could not be run.
export async function showModel(place, { before, after, outLines }) {
  if (!canDraw()) {
    place.append(element('p', kCannotDraw));
    place.dataset.shown = 'false';
    return false;
  }
  const status = element('p', 'Reading the model…', 'status');
  place.append(status);
  const models = await readModels(before, after);
  status.remove();
  // Said by the caller, as any other failure of the view.
  if (models.failure) throw models.failure;
  const repaired = repairedDes(outLines);
  const views = element('div', undefined, 'views');
  const canvases = [];
  const groups = [];
  for (const [name, bytes, faces] of [['Before', before, models.before],
                                       ['After', after, models.after]]) {
    const surfaces = trimmedSurfaceDes(bytes);
    const marks = name === 'After' && faces
      ? repairedFaces(faces.length, surfaces, repaired) : null;
    const figure = element('figure');
    const canvas = element('canvas');
    canvas.tabIndex = 0;
    canvas.setAttribute('role', 'img');
    const text = caption(name, faces, surfaces.length, marks);
    canvas.setAttribute('aria-label', `${text} Drag or use the arrow keys `
      + 'to turn it, the wheel or + and - to come closer.');
    figure.append(canvas, element('figcaption', text));
    views.append(figure);
    canvases.push(canvas);
    groups.push(groupOf(faces ?? [], marks));
  }
  place.append(views);
  new TwinViews(groups, canvases);
  place.dataset.shown = 'true';
  return true;
}
