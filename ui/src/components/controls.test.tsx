import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { ProgressBar } from "./ProgressBar";
import { Select } from "./Select";
import { Switch } from "./Switch";
import { Tooltip } from "./Tooltip";

afterEach(() => vi.useRealTimers());

describe("Select", () => {
  const options = [
    { value: "small", label: "Small", hint: "465 MB · recommended" },
    { value: "large", label: "Large" },
  ];

  it("shows a dash when the value matches no option", () => {
    render(<Select value="huge" onChange={() => {}} options={options} ariaLabel="Model" />);
    expect(screen.getByRole("button", { name: "Model" })).toHaveTextContent("—");
  });

  it("opens a list in the page body, reports the choice and closes", () => {
    const onChange = vi.fn();
    render(<Select value="small" onChange={onChange} options={options} ariaLabel="Model" />);
    const trigger = screen.getByRole("button", { name: "Model" });
    expect(trigger).toHaveAttribute("aria-haspopup", "listbox");
    fireEvent.click(trigger);
    expect(trigger).toHaveAttribute("aria-expanded", "true");
    const listbox = screen.getByRole("listbox");
    expect(listbox.parentElement).toBe(document.body);
    expect(screen.getByRole("option", { name: /Small/ })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("465 MB · recommended")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("option", { name: "Large" }));
    expect(onChange).toHaveBeenCalledWith("large");
    expect(trigger).toHaveAttribute("aria-expanded", "false");
  });

  it("closes on Escape and on a press outside", () => {
    render(<Select value="small" onChange={() => {}} options={options} ariaLabel="Model" />);
    const trigger = screen.getByRole("button", { name: "Model" });
    fireEvent.click(trigger);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    fireEvent.click(trigger);
    fireEvent.mouseDown(document.body);
    expect(trigger).toHaveAttribute("aria-expanded", "false");
  });

  it("draws a reopened list at the trigger's new place, never for a moment at its last one", async () => {
    render(<Select value="small" onChange={() => {}} options={options} ariaLabel="Model" />);
    const trigger = screen.getByRole("button", { name: "Model" });
    const at = (top: number) => ({ top, bottom: top + 26, left: 10, width: 200 }) as DOMRect;
    const rect = vi.spyOn(trigger, "getBoundingClientRect").mockReturnValue(at(100));
    fireEvent.click(trigger);
    expect(screen.getByRole("listbox").style.top).toBe("130px");
    fireEvent.keyDown(document, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());

    rect.mockReturnValue(at(300));
    const styles: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) if (node instanceof HTMLElement) styles.push(node.outerHTML);
        if (record.oldValue !== null) styles.push(record.oldValue);
      }
    });
    observer.observe(document.body, { childList: true, subtree: true, attributeFilter: ["style"], attributeOldValue: true });
    try {
      fireEvent.click(trigger);
      await act(async () => {});
    } finally {
      observer.disconnect();
    }
    expect(screen.getByRole("listbox").style.top).toBe("330px");
    expect(styles.join("\n")).not.toContain("130px");
  });

  it("renders option labels as text, never as markup", () => {
    render(<Select value="x" onChange={() => {}} options={[{ value: "x", label: "<img src=x onerror=alert(1)>" }]} />);
    expect(screen.getByRole("button")).toHaveTextContent("<img src=x onerror=alert(1)>");
    expect(document.querySelector("img")).toBeNull();
  });
});

describe("Switch", () => {
  it("flips on a click anywhere on its row", () => {
    const onChange = vi.fn();
    render(<Switch label="Launch at login" checked={false} onChange={onChange} hint="Starts hidden" />);
    const control = screen.getByRole("switch", { name: "Launch at login" });
    expect(control).toHaveAttribute("aria-checked", "false");
    fireEvent.click(screen.getByText("Launch at login"));
    fireEvent.click(control);
    expect(onChange.mock.calls).toEqual([[true], [true]]);
    expect(screen.getByText("Starts hidden")).toBeInTheDocument();
  });
});

describe("ProgressBar", () => {
  it.each([
    [0.426, "43"],
    [-1, "0"],
    [7, "100"],
    [Number.NaN, "0"],
  ])("value %d shows %s %%", (value, percent) => {
    render(<ProgressBar value={value} ariaLabel="Download" />);
    const bar = screen.getByRole("progressbar", { name: "Download" });
    expect(bar).toHaveAttribute("aria-valuenow", percent);
    expect(bar).toHaveAttribute("aria-valuemin", "0");
    expect(bar).toHaveAttribute("aria-valuemax", "100");
  });
});

describe("Button", () => {
  it("lets the caller's classes win and forwards its properties", () => {
    const onClick = vi.fn();
    render(
      <Button variant="primary" size="sm" className="h-10" disabled onClick={onClick}>
        Go
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Go" });
    expect(button.className).toContain("h-10");
    expect(button.className).not.toContain("h-[1.5rem]");
    expect(button).toBeDisabled();
  });
});

describe("Tooltip", () => {
  it("shows after its delay and never when the pointer leaves first", () => {
    vi.useFakeTimers();
    render(
      <Tooltip content="History">
        <button type="button">H</button>
      </Tooltip>,
    );
    const box = screen.getByRole("button").parentElement!;
    fireEvent.pointerEnter(box);
    act(() => vi.advanceTimersByTime(399));
    fireEvent.pointerLeave(box);
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("tooltip")).toBeNull();

    fireEvent.focus(screen.getByRole("button"));
    act(() => vi.advanceTimersByTime(400));
    expect(screen.getByRole("tooltip")).toHaveTextContent("History");
  });
});
