import { describe, expect, it } from "vitest";
import { findHtmlSinks } from "./lint.mjs";

describe("HTML sink lint", () => {
  it.each([
    ["<div dangerouslySetInnerHTML={{ __html: x }} />", 1],
    ["element.innerHTML = name;", 1],
    ["node.outerHTML = text", 1],
    ["el.insertAdjacentHTML('beforeend', t)", 1],
    ["document.write(x)", 1],
    ["element.textContent = name;", 0],
    ["<span>{name}</span>", 0],
  ])("%s -> %i hit(s)", (line, count) => {
    expect(findHtmlSinks(line)).toHaveLength(count);
  });
});
