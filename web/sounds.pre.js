// The sound worker's side of the page's messages (see sounds.cpp): a batch of recipes, given to
// the program once it is ready; batches that come sooner wait for it.
const tintaroBatches = [];
let tintaroReady = false;

function tintaroMake({ batch, recipes }) {
  const size = lengthBytesUTF8(recipes) + 1;
  const room = Module["_tintaroRecipeRoom"](size);
  stringToUTF8(recipes, room, size);
  Module["_tintaroMakeClips"](batch, room);
}

self.onmessage = (e) => (tintaroReady ? tintaroMake(e.data) : tintaroBatches.push(e.data));
Module["onRuntimeInitialized"] = () => {
  tintaroReady = true;
  tintaroBatches.splice(0).forEach(tintaroMake);
};
// A fault of the program itself reaches the page as the worker's error.
Module["onAbort"] = (what) => {
  throw new Error("the sound worker stopped: " + what);
};
