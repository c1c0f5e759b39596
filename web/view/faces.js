// Which faces of a model are the repaired ones. Open CASCADE makes one face
// of each trimmed surface, in the order of their directory entries; the
// repair's messages name the repaired entries by DE.

// The DE of every trimmed surface (type 144) in an exchange file's bytes,
// in directory order.
export function trimmedSurfaceDes(bytes) {
  const des = [];
  const text = new TextDecoder('latin1').decode(bytes);
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (line.length < 80 || line[72] !== 'D') continue;
    const sequence = Number.parseInt(line.slice(73, 80), 10);
    if (sequence % 2 === 1 && line.slice(0, 8).trim() === '144') {
      des.push(sequence);
    }
  }
  return des;
}

// The DEs that surfmend's standard output says it repaired.
export function repairedDes(outLines) {
  const des = new Set();
  for (const line of outLines) {
    const found = /^ \*\*\* Fixed 144 at DE (\d+)$/.exec(line);
    if (found) des.add(Number(found[1]));
  }
  return des;
}

// For each of `faceCount` faces, whether it is a repaired one; null when
// the faces are not one for each trimmed surface, so that none can be
// told.
export function repairedFaces(faceCount, des, repaired) {
  if (faceCount !== des.length) return null;
  return des.map((de) => repaired.has(de));
}
