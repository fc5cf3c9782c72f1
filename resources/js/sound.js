// Short effects synthesised with Web Audio: no audio file ships. The context is made on first
// use (the host allows sound without a prior gesture) and every failure is swallowed: a machine
// without an audio device must not break the page.

let context = null;
let muted = false;

export function setMuted(value) {
  muted = Boolean(value);
}

export function isMuted() {
  return muted;
}

function audio() {
  if (context) return context;
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return null;
  context = new Context();
  return context;
}

// Each effect is a few notes: [frequency in Hz, start in s, length in s, wave, peak gain].
const EFFECTS = {
  // A bright rising arpeggio: the check finished.
  done: [
    [523.25, 0, 0.16, 'sine', 0.22],
    [659.25, 0.09, 0.16, 'sine', 0.2],
    [783.99, 0.18, 0.3, 'sine', 0.2],
    [1046.5, 0.27, 0.35, 'triangle', 0.08],
  ],
  // Two falling low notes: something failed.
  error: [
    [311.13, 0, 0.18, 'triangle', 0.25],
    [233.08, 0.14, 0.32, 'triangle', 0.25],
  ],
  // One soft bell: a file saved, an update ready.
  notice: [
    [880, 0, 0.22, 'sine', 0.14],
    [1318.5, 0.05, 0.3, 'sine', 0.06],
  ],
};

export function play(name) {
  if (muted) return;
  const notes = EFFECTS[name];
  if (!notes) return;
  try {
    const ctx = audio();
    if (!ctx) return;
    if (ctx.state === 'suspended') ctx.resume().catch(() => {});
    const now = ctx.currentTime + 0.02;
    for (const [frequency, start, length, wave, peak] of notes) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = wave;
      osc.frequency.setValueAtTime(frequency, now + start);
      gain.gain.setValueAtTime(0.0001, now + start);
      gain.gain.exponentialRampToValueAtTime(peak, now + start + 0.015);
      gain.gain.exponentialRampToValueAtTime(0.0001, now + start + length);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(now + start);
      osc.stop(now + start + length + 0.05);
    }
  } catch {
    // No sound is better than a broken page.
  }
}
