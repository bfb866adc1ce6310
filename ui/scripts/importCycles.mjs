// Finds import cycles among the page's modules. A module needs what it imports for its values, at
// once or later (a dynamic import); type imports are left out, as the build drops them. A view
// loaded through a registry of lazy views (`export const X = lazyView(() => import("./x"), "X")`)
// counts as needed by each module that imports X from the registry, not by the registry itself,
// which holds nothing but the loaders.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";
import { sourceFiles } from "./sourceFiles.mjs";

// The page's own modules: not its tests, not type declarations.
const isModule = (name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts");

function resolveModule(from, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  const candidates = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")];
  return candidates.find((path) => /\.tsx?$/.test(path) && existsSync(path)) ?? null;
}

const isDynamicImport = (node) => ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword;

/** The module a `lazyView(() => import("..."), ...)` call loads, or null for any other expression. */
function lazyTarget(node) {
  if (!node || !ts.isCallExpression(node) || !ts.isIdentifier(node.expression) || node.expression.text !== "lazyView") return null;
  const loader = node.arguments[0];
  if (!loader || !ts.isArrowFunction(loader) || !isDynamicImport(loader.body)) return null;
  const specifier = loader.body.arguments[0];
  return specifier && ts.isStringLiteral(specifier) ? specifier.text : null;
}

const isExported = (statement) =>
  ts.getModifiers(statement)?.some((modifier) => modifier.kind === ts.SyntaxKind.ExportKeyword) ?? false;

/** A value import's names; null when the import brings types only. */
function importedNames(clause) {
  if (!clause) return []; // a module imported for its effects
  if (clause.isTypeOnly) return null;
  const names = clause.name ? ["default"] : [];
  const bindings = clause.namedBindings;
  if (bindings && ts.isNamespaceImport(bindings)) return ["*"];
  for (const element of bindings?.elements ?? []) {
    if (!element.isTypeOnly) names.push((element.propertyName ?? element.name).text);
  }
  return clause.name || names.length > 0 || !bindings ? names : null;
}

function readModule(path) {
  const source = ts.createSourceFile(path, readFileSync(path, "utf8"), ts.ScriptTarget.Latest, true);
  const imports = []; // { specifier, names }
  const dynamic = []; // specifiers of dynamic imports of the module's own
  const lazyExports = new Map(); // export name -> specifier
  const registered = new Set(); // nodes of the lazy exports' loaders
  for (const statement of source.statements) {
    if (ts.isImportDeclaration(statement)) {
      const names = importedNames(statement.importClause);
      if (names) imports.push({ specifier: statement.moduleSpecifier.text, names });
    } else if (ts.isExportDeclaration(statement) && statement.moduleSpecifier && !statement.isTypeOnly) {
      imports.push({ specifier: statement.moduleSpecifier.text, names: ["*"] });
    } else if (ts.isVariableStatement(statement) && isExported(statement)) {
      for (const declaration of statement.declarationList.declarations) {
        const target = lazyTarget(declaration.initializer);
        if (target === null || !ts.isIdentifier(declaration.name)) continue;
        lazyExports.set(declaration.name.text, target);
        registered.add(declaration.initializer.arguments[0].body);
      }
    }
  }
  const visit = (node) => {
    const argument = isDynamicImport(node) && !registered.has(node) ? node.arguments[0] : undefined;
    if (argument && ts.isStringLiteral(argument)) dynamic.push(argument.text);
    ts.forEachChild(node, visit);
  };
  visit(source);
  return { imports, dynamic, lazyExports };
}

function buildGraph(files) {
  const modules = new Map(files.map((path) => [path, readModule(path)]));
  const graph = new Map();
  for (const [path, module] of modules) {
    const needs = new Set();
    const need = (from, specifier) => {
      const target = resolveModule(from, specifier);
      if (target) needs.add(target);
      return target;
    };
    for (const specifier of module.dynamic) need(path, specifier);
    for (const { specifier, names } of module.imports) {
      const target = need(path, specifier);
      const registry = target && modules.get(target);
      if (!registry) continue;
      for (const [name, view] of registry.lazyExports) {
        if (names.includes(name) || names.includes("*")) need(target, view);
      }
    }
    graph.set(path, [...needs]);
  }
  return graph;
}

/** Every cycle found, each as the paths (relative to `root`) along it, the first repeated at the end. */
export function findImportCycles(root) {
  const graph = buildGraph([...sourceFiles(root, isModule)].sort());
  const cycles = [];
  const done = new Set();
  const path = [];
  const onPath = new Set();
  const walk = (node) => {
    path.push(node);
    onPath.add(node);
    for (const next of graph.get(node) ?? []) {
      if (onPath.has(next)) cycles.push([...path.slice(path.indexOf(next)), next].map((file) => relative(root, file)));
      else if (!done.has(next)) walk(next);
    }
    path.pop();
    onPath.delete(node);
    done.add(node);
  };
  for (const node of graph.keys()) if (!done.has(node)) walk(node);
  return cycles;
}
