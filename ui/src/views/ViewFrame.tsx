import type { ReactNode } from "react";

/** A view's column with its title; the view's content comes with its own work. */
export function ViewFrame({ view, title, children }: { view: string; title: string; children?: ReactNode }) {
  return (
    <section data-view={view} aria-label={title} className="flex min-w-0 flex-1 flex-col overflow-auto p-6">
      <h1 className="text-[1.25rem] font-semibold text-text-primary">{title}</h1>
      {children}
    </section>
  );
}
