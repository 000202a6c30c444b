// What a player would call a broken layout, computed in the page in one go
// (install with `installAudit(app)`, then `app.script("return __audit(arguments[0])", names)`):
//
// - a view that scrolls sideways, or content beyond the window;
// - a text cut (by its own box or a box around it), except a name, which may
//   be cut with an ellipsis but keeps room for a few characters and shows
//   whole on hover (a path may be cut in its middle: its folders are then
//   a text of their own);
// - a figure or a button's label on two lines, a word broken over two lines;
// - a table row or its header row ([data-one-line]) on more than one line, or
//   a text in it on two lines;
// - two texts overlapping or touching, or a text drawn into the box of
//   another (a label run into the next column);
// - with an editor panel beside the main area: an element of the main area
//   reaching under the panel; with the panel as a sheet over the main area:
//   a part of the main area left uncovered or still reachable;
// - a control of the panel (or of the open dialog) that a click at its
//   centre does not reach, with the panel's body scrolled to the top and to
//   the bottom.
//
// `names`: the texts that are names (games, companions, paths).
// Answers { problems: [text], sheet, mainWidth, panelWidth }.
import { POST_TO_PROGRAM } from "./harness.mjs";

export function audit(names) {
  const problems = [];
  const allowed = new Set(names);
  const round = (n) => Math.round(n * 10) / 10;
  const describe = (el) => {
    const label = el.getAttribute && el.getAttribute("aria-label");
    const text = (el.textContent || "").trim().replace(/\s+/g, " ").slice(0, 48);
    return `<${el.tagName.toLowerCase()}${label ? ` "${label}"` : ""}> "${text}"`;
  };
  const style = new Map();
  const css = (el) => {
    let s = style.get(el);
    if (!s) style.set(el, (s = getComputedStyle(el)));
    return s;
  };

  // Drawn: not inside an inert, hidden, undisplayed or transparent element.
  const drawn = new Map();
  const isDrawn = (el) => {
    if (!el || el === document.documentElement) return true;
    let v = drawn.get(el);
    if (v === undefined) {
      const s = css(el);
      v = !el.inert && s.display !== "none" && s.visibility !== "hidden" && parseFloat(s.opacity) > 0.01 && isDrawn(el.parentElement);
      drawn.set(el, v);
    }
    return v;
  };

  // Where an element's content can show: the window, narrowed by every box
  // around it that clips (a fixed element escapes its ancestors' boxes).
  // `reach`: where it can show once scrolled to.
  const windowBox = { left: 0, right: innerWidth, top: 0, bottom: innerHeight };
  let clips = new Map();
  const clipOf = (el, reach = false) => {
    if (!el || el === document.documentElement) return windowBox;
    const key = reach ? `r` : `c`;
    let memo = clips.get(el);
    if (!memo) clips.set(el, (memo = {}));
    if (memo[key]) return memo[key];
    const s = css(el);
    let c = s.position === "fixed" ? windowBox : clipOf(el.parentElement, reach);
    if (s.overflowX !== "visible" || s.overflowY !== "visible") {
      const r = el.getBoundingClientRect();
      const left = r.left + el.clientLeft;
      const top = r.top + el.clientTop;
      // Scrolled to, a text shows whatever of the box it scrolls in is shown: only
      // boxes inside that one clip it from above and below.
      const scrolls = reach && /auto|scroll/.test(s.overflowY);
      c = {
        left: Math.max(c.left, left),
        right: Math.min(c.right, left + el.clientWidth),
        top: scrolls ? -Infinity : Math.max(c.top, top),
        bottom: scrolls ? Infinity : Math.min(c.bottom, top + el.clientHeight),
      };
    }
    memo[key] = c;
    return c;
  };
  const within = (r, c) => ({ left: Math.max(r.left, c.left), right: Math.min(r.right, c.right), top: Math.max(r.top, c.top), bottom: Math.min(r.bottom, c.bottom) });
  const some = (r) => r.right - r.left > 0.5 && r.bottom - r.top > 0.5;
  // The box an element scrolls in, if any.
  const scrollerOf = (el) => {
    for (let p = el.parentElement; p; p = p.parentElement) if (/auto|scroll/.test(css(p).overflowY)) return p;
    return null;
  };
  const meets = (a, b, gap = 0.5) => a.left < b.right - gap && b.left < a.right - gap && a.top < b.bottom - gap && b.top < a.bottom - gap;
  // Rects of one text in lines: rects that share height belong to one line.
  const lineCount = (rects) => {
    const sorted = [...rects].sort((a, b) => a.top - b.top);
    let lines = 0;
    let bottom = -Infinity;
    for (const r of sorted) {
      if (r.top >= bottom - 1) lines++;
      bottom = Math.max(bottom, r.bottom);
    }
    return lines;
  };

  const dialog = document.querySelector("[role=dialog]");
  const panel = document.querySelector("[data-testid=side-panel]");
  const main = document.querySelector("main");
  // An open dialog covers the whole window: only it is looked at.
  const top = dialog || document.body;

  // Sideways scrolling.
  if (document.documentElement.scrollWidth > innerWidth + 0.5) problems.push(`the page is ${document.documentElement.scrollWidth} px wide`);
  for (const el of top.querySelectorAll("*")) {
    const s = css(el);
    if ((s.overflowX === "auto" || s.overflowX === "scroll") && el.scrollWidth > el.clientWidth + 0.5 && isDrawn(el)) {
      // Name what reaches furthest past the box's right edge: that is what to fix.
      const edge = el.getBoundingClientRect().left + el.clientLeft + el.clientWidth;
      let widest = null, past = 0.5;
      for (const child of el.querySelectorAll("*")) {
        const over = child.getBoundingClientRect().right - edge;
        if (over > past) { past = over; widest = child; }
      }
      const culprit = widest ? `; past its edge by ${round(past)} px: ${describe(widest)}` : "";
      problems.push(`scrolls sideways by ${el.scrollWidth - el.clientWidth} px: ${describe(el)}${culprit}`);
    }
  }

  // Texts.
  const texts = [];
  const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const el = node.parentElement;
    if (!text || !el || el.closest("script,style,svg") || !isDrawn(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const laid = [...range.getClientRects()].filter((r) => r.width > 0.5 && r.height > 0.5);
    const reach = clipOf(el, true);
    // Where it stands within its scrolling box, and what of it shows now.
    const rects = laid.map((r) => within(r, reach)).filter(some);
    if (!rects.length) continue;
    const clip = clipOf(el);
    const shownRects = laid.map((r) => within(r, clip)).filter(some);
    const s = css(el);
    const where = `"${text.slice(0, 60)}" in ${describe(el)}`;
    const ownCut = s.overflowX !== "visible" && el.scrollWidth > el.clientWidth + 0.5;
    const clipCut = laid.some((r) => r.left < reach.left - 0.5 || r.right > reach.right + 0.5);
    if (ownCut || clipCut) {
      const whole = el.parentElement?.textContent.trim();
      const name = allowed.has(text) ? text : allowed.has(whole) ? whole : null;
      if (name === null) problems.push(`cut: ${where}`);
      else if (!ownCut || s.textOverflow !== "ellipsis") problems.push(`a name cut without an ellipsis: ${where}`);
      else if (el.clientWidth < 4 * parseFloat(s.fontSize)) problems.push(`a name cut to ${round(el.clientWidth)} px: ${where}`);
      else {
        // The pointer arrives on it: the tooltip there then holds the whole name.
        el.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
        const tip = el.closest("[title]")?.getAttribute("title") ?? "";
        if (!tip.includes(name)) problems.push(`a cut name not whole on hover (${JSON.stringify(tip)}): ${where}`);
      }
    }
    const lines = lineCount(laid);
    if (lines > 1) {
      if (el.closest(".font-mono, button, [data-one-line]")) problems.push(`on ${lines} lines: ${where}`);
      const linesOf = (from, to) => {
        const part = document.createRange();
        part.setStart(node, from);
        part.setEnd(node, to);
        return lineCount([...part.getClientRects()].filter((r) => r.width > 0.5));
      };
      for (const word of node.textContent.matchAll(/\S{2,}/g)) {
        if (linesOf(word.index, word.index + word[0].length) < 2) continue;
        // A compound of prose may break after its hyphen; a host name, a path or an address never.
        let at = word.index;
        const pieces = /[./:\\@]/.test(word[0]) ? [word[0]] : word[0].split(/(?<=-)/);
        const whole = pieces.every((piece) => {
          const ok = linesOf(at, at + piece.length) < 2;
          at += piece.length;
          return ok;
        });
        if (!whole) problems.push(`"${word[0]}" broken over two lines in ${describe(el)}`);
      }
    }
    // The box it stands in: the nearest element that is not inline.
    let box = el;
    while (css(box).display === "inline" && box.parentElement) box = box.parentElement;
    const r = box.getBoundingClientRect();
    texts.push({
      el, box, text, where, rects, shownRects,
      scroller: scrollerOf(el),
      boxRect: within(r, clipOf(box.parentElement, true)),
      shownBoxRect: within(r, clipOf(box.parentElement)),
    });
  }
  // Table rows, their header rows too, stand in one line: their cells share a band.
  for (const row of top.querySelectorAll("[data-one-line]")) {
    if (!isDrawn(row)) continue;
    const cells = [];
    const collect = (el) => {
      for (const c of el.children) {
        if (css(c).display === "contents") collect(c);
        else if (css(c).display !== "none") cells.push(c.getBoundingClientRect());
      }
    };
    collect(row);
    const laid = cells.filter(some);
    if (!laid.length) continue;
    const bandTop = Math.max(...laid.map((r) => r.top));
    const bandBottom = Math.min(...laid.map((r) => r.bottom));
    if (bandTop >= bandBottom - 0.5) problems.push(`a row on more than one line (${round(row.getBoundingClientRect().height)} px high): ${describe(row)}`);
  }

  // Overlapping or touching texts (texts of one element are one run, and so
  // are the folders and the file name of a path cut in its middle).
  const runOf = (el) => el.closest("[data-cut-path]") ?? el;
  for (let i = 0; i < texts.length; i++) {
    for (let j = i + 1; j < texts.length; j++) {
      const a = texts[i];
      const b = texts[j];
      if (runOf(a.el) === runOf(b.el)) continue;
      // Texts that scroll together meet wherever they are scrolled to; others where they show.
      const together = a.scroller === b.scroller;
      const ar = together ? a.rects : a.shownRects;
      const br = together ? b.rects : b.shownRects;
      const hit = ar.some((ra) => br.some((rb) => ra.left < rb.right + 1 && rb.left < ra.right + 1 && ra.top < rb.bottom - 2 && rb.top < ra.bottom - 2));
      if (hit) problems.push(`${a.where} and ${b.where} overlap`);
      // A text drawn into the box of another (a label run into the next column).
      else if (!a.box.contains(b.box) && !b.box.contains(a.box)) {
        const aBox = together ? a.boxRect : a.shownBoxRect;
        const bBox = together ? b.boxRect : b.shownBoxRect;
        if (some(bBox) && ar.some((r) => meets(r, bBox))) problems.push(`${a.where} runs into the box of ${b.where}`);
        else if (some(aBox) && br.some((r) => meets(r, aBox))) problems.push(`${b.where} runs into the box of ${a.where}`);
      }
    }
  }

  // The main area and the panel.
  let sheet = false;
  if (panel && main && !dialog && isDrawn(panel)) {
    const p = panel.getBoundingClientRect();
    const m = main.getBoundingClientRect();
    if (p.left < -0.5 || p.right > innerWidth + 0.5) problems.push(`the panel stands out of the window: ${round(p.left)}–${round(p.right)}`);
    sheet = main.inert;
    if (sheet) {
      if (!(p.left <= m.left + 0.5 && p.right >= m.right - 0.5 && p.top <= m.top + 0.5 && p.bottom >= m.bottom - 0.5)) {
        problems.push(`the sheet leaves part of the main area uncovered: main ${round(m.left)}–${round(m.right)}, panel ${round(p.left)}–${round(p.right)}`);
      }
    } else {
      for (const el of main.querySelectorAll("*")) {
        if (!isDrawn(el)) continue;
        const r = el.getBoundingClientRect();
        if (r.width < 0.5 || r.height < 0.5) continue;
        // Where it stands once scrolled to.
        const seen = within(r, clipOf(el.parentElement, true));
        if (some(seen) && meets(seen, p)) {
          problems.push(`${describe(el)} of the main area reaches ${round(seen.right - p.left)} px under the panel`);
        }
      }
    }
  }

  // Clicks at the centre of each control of the panel or the dialog.
  const box = dialog || panel;
  if (box && isDrawn(box)) {
    const reach = (when) => {
      clips = new Map();
      for (const c of box.querySelectorAll("button, input, [role=switch]")) {
        if (!isDrawn(c)) continue;
        const r = c.getBoundingClientRect();
        if (r.width < 0.5 || r.height < 0.5) continue;
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        const clip = clipOf(c.parentElement);
        // Scrolled out of sight, or as good as (its centre within a pixel of the edge).
        if (y < clip.top + 1 || y > clip.bottom - 1 || x < clip.left + 1 || x > clip.right - 1) continue;
        const hit = document.elementFromPoint(x, y);
        if (!hit || !(hit === c || c.contains(hit) || (hit.tagName === "LABEL" && hit.contains(c)))) {
          problems.push(`a click on ${describe(c)} at ${round(x)}, ${round(y)} (${when}) reaches ${hit ? describe(hit) : "nothing"}`);
        }
      }
    };
    reach("scrolled to the top");
    const body = [...box.querySelectorAll("*")].find((e) => /auto|scroll/.test(css(e).overflowY) && e.scrollHeight > e.clientHeight + 1);
    if (body) {
      const was = body.scrollTop;
      body.scrollTop = body.scrollHeight;
      reach("scrolled to the bottom");
      body.scrollTop = was;
    }
  }

  return {
    problems: [...new Set(problems)],
    sheet,
    mainWidth: main ? round(main.getBoundingClientRect().width) : null,
    panelWidth: panel ? round(panel.getBoundingClientRect().width) : null,
  };
}

/** Defines `__audit` and `__act` in the page (again after every reload). */
export async function installAudit(app) {
  await app.script(`${POST_TO_PROGRAM} window.__postToProgram = postToProgram;
    window.__audit = ${audit.toString()}; window.__act = ${act.toString()};`);
}

// Page-side steps to a state, then the audit, in one call:
//   __act(steps, names, done) with steps such as
//   ["click", selector, text?]    click the element (waited for); with a text, the one
//                                 that reads it or holds an element that reads it
//   ["click-if", selector]        click it if it is there
//   ["switch", selector, on]      click a switch unless it is already on (or off)
//   ["reveal", selector]          scroll the element into view
//   ["key", name]                 a key pressed on the window
//   ["input", selector, value]    type a value into a field
//   ["exists", selector, text?]   wait for an element (as for "click")
//   ["gone", selector]            wait until no element matches
//   ["count", selector, n]        wait until n elements match
//   ["contains", selector, text]  wait until the element's text holds the text
//   ["lacks", selector, text]     wait until it does not
//   ["property", name, value]     wait until the page's custom property has the value
//   ["answered"]                  wait until what the page has sent so far is answered: its
//                                 effects have run (a frame, a task, a frame) and one more call
//                                 is answered (the program answers the page's calls in order)
//   ["choose", selector, text, property, value]
//                                 click until the page's custom property has the value
//                                 (a read of the stored settings may still undo a first click)
// (The page's content policy allows no evaluated strings: the waits are these.)
// After the steps, animations are run to their end and two frames drawn.
export async function act(steps, names, done) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const reads = (el, text) => el.textContent.trim() === text || [...el.querySelectorAll("*")].some((c) => c.textContent.trim() === text);
  const find = (selector, text) => [...document.querySelectorAll(selector)].find((el) => text == null || reads(el, text));
  const until = async (test, what) => {
    const end = Date.now() + 20000;
    for (;;) {
      const value = test();
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await frame();
    }
  };
  const started = performance.now();
  try {
    for (const step of steps) {
      const [kind, a, b] = step;
      if (kind === "click") (await until(() => find(a, b), `${a} ${b ?? ""}`)).click();
      else if (kind === "click-if") find(a)?.click();
      else if (kind === "reveal") (await until(() => find(a), a)).scrollIntoView({ block: "nearest" });
      else if (kind === "switch") {
        const control = await until(() => find(a), a);
        if ((control.getAttribute("aria-checked") === "true") !== b) control.click();
      } else if (kind === "key") window.dispatchEvent(new KeyboardEvent("keydown", { key: a, bubbles: true, cancelable: true }));
      else if (kind === "input") {
        const input = await until(() => find(a), a);
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, b);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      } else if (kind === "exists") await until(() => find(a, b), `${a} ${b ?? ""}`);
      else if (kind === "gone") await until(() => !document.querySelector(a), `no ${a}`);
      else if (kind === "count") await until(() => document.querySelectorAll(a).length === b, `${b} × ${a}`);
      else if (kind === "contains") await until(() => document.querySelector(a)?.textContent.includes(b), `"${b}" in ${a}`);
      else if (kind === "lacks") await until(() => !document.querySelector(a)?.textContent.includes(b), `no "${b}" in ${a}`);
      else if (kind === "property") {
        await until(() => getComputedStyle(document.documentElement).getPropertyValue(a).trim() === b, `${a}: ${b}`);
      }      else if (kind === "answered") {
        await frame();
        await new Promise((resolve) => setTimeout(resolve, 0));
        await frame();
        const key = window.__TOVRIN_INTERNALS__.invokeKey;
        await window.__postToProgram(JSON.stringify({ cmd: "get_app_info", key, args: {} }));
      } else if (kind === "choose") {
        const [, , , property, value] = step;
        const has = () => getComputedStyle(document.documentElement).getPropertyValue(property).trim() === value;
        await until(() => {
          if (has()) return true;
          find(a, b)?.click();
          return false;
        }, `${property}: ${value}`);
      } else throw new Error(`no step ${kind}`);
      await frame();
    }
    for (const animation of document.getAnimations()) {
      try {
        animation.finish();
      } catch {
        // An endless one (a spinner) runs on.
      }
    }
    await frame();
    await frame();
    const t0 = performance.now();
    const result = names ? window.__audit(names) : { problems: [] };
    result.auditMs = performance.now() - t0;
    result.totalMs = performance.now() - started;
    done(result);
  } catch (e) {
    const main = document.querySelector("main");
    done({ error: `${e && e.message ? e.message : e} (the main area reads "${main ? main.textContent.slice(0, 200) : ""}")` });
  }
}
