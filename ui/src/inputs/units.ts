// The units offered in the unit field and the common spellings turned into them.

import { readStoredText, tryWriteStoredText } from "../storage/storage";

export const shortUnitList = [
  "шт",
  "компл",
  "м",
  "п.м.",
  "м²",
  "м³",
  "кг",
  "т",
  "л",
  "упак",
  "меш",
  "лист",
  "смена",
  "час",
  "маш-час",
] as const;

const moreUnits = [
  "набор",
  "пара",
  "пач",
  "ящ",
  "короб",
  "рул",
  "бухта",
  "моток",
  "плита",
  "блок",
  "кирп",
  "баллон",
  "бочка",
  "канистра",
  "10 шт",
  "100 шт",
  "1000 шт",
  "тыс. шт",
  "мм",
  "см",
  "дм",
  "км",
  "10 м",
  "100 м",
  "1000 м",
  "см²",
  "дм²",
  "10 м²",
  "100 м²",
  "1000 м²",
  "га",
  "а",
  "сотка",
  "км²",
  "мл",
  "дм³",
  "10 м³",
  "100 м³",
  "1000 м³",
  "г",
  "ц",
  "100 кг",
  "1000 кг",
  "мин",
  "чел.-час",
  "чел.-дн",
  "маш.-смена",
  "10 компл",
  "100 компл",
  "сут",
  "день",
  "нед",
  "мес",
  "год",
  "рейс",
  "Вт",
  "кВт",
  "кВт·ч",
  "МВт·ч",
  "Гкал",
  "л.с.",
  "ткм",
  "м³·км",
  "ось",
  "проём",
  "узел",
  "секция",
  "этаж",
  "щит",
  "рама",
  "точка",
  "звено",
  "панель",
  "кассета",
  "поддон",
  "контейнер",
  "вагон",
  "отвод",
  "тройник",
  "муфта",
  "кран",
];

export const fullUnitList: readonly string[] = [...new Set<string>([...shortUnitList, ...moreUnits])];

const aliasGroups: ReadonlyArray<readonly [string, readonly string[]]> = [
  ["м²", ["м2", "кв.м", "кв.м.", "кв м"]],
  ["м³", ["м3", "куб.м", "куб.м.", "куб"]],
  ["п.м.", ["пм", "п.м", "пог.м", "пог.м.", "м.п.", "м.п"]],
  ["шт", ["шт.", "штук"]],
  ["кг", ["кг."]],
  ["т", ["тн", "тонна"]],
  ["л", ["л.", "литр"]],
  ["упак", ["упак."]],
  ["компл", ["комплект"]],
  ["маш-час", ["м.ч", "маш.час", "маш час", "маш.-час", "маш.-ч"]],
  ["чел.-час", ["чел-час", "чел.час", "чел.-ч"]],
  ["чел.-дн", ["чел-дн", "чел.дн", "чел.-день"]],
  ["маш.-смена", ["маш-смена", "маш.смена", "маш.-см"]],
  ["кВт·ч", ["квт*ч", "квт.ч", "квтч"]],
  ["меш", ["мешок"]],
];

export const unitAliases: ReadonlyMap<string, string> = new Map(
  aliasGroups.flatMap(([unit, spellings]) => spellings.map((s) => [s, unit] as const)),
);

const byLowerCase = new Map(fullUnitList.map((u) => [u.toLowerCase(), u]));

export function normalizeUnit(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return "";
  const lower = trimmed.toLowerCase();
  return unitAliases.get(lower) ?? byLowerCase.get(lower) ?? trimmed;
}

export function unitSuggestions(text: string, full: boolean): readonly string[] {
  const list = full ? fullUnitList : (shortUnitList as readonly string[]);
  const trimmed = text.trim();
  if (!trimmed || list.includes(normalizeUnit(trimmed))) return list;
  const lower = trimmed.toLowerCase();
  const matching = list.filter((u) => u.toLowerCase().includes(lower));
  return matching.length > 0 ? matching : list;
}

/**
 * The entry highlighted when the list opens or its text changes: the typed unit itself when it is
 * listed, the first match of a filtered list, and none when nothing matches, so that Enter keeps
 * what was typed instead of putting the list's first unit over it. A typed unit that is itself
 * a unit (of either list) marks only itself: "г" is no first step towards "кг", typed or not.
 */
export function unitHighlight(text: string, entries: readonly string[], full: boolean, typed = true): number {
  const trimmed = text.trim();
  if (!trimmed) return -1;
  const unit = normalizeUnit(trimmed);
  const exact = entries.indexOf(unit);
  // A unit of the full list typed while the short one is shown is meant as it stands.
  if (exact >= 0 || !typed || fullUnitList.includes(unit)) return exact;
  const lower = trimmed.toLowerCase();
  const list = full ? fullUnitList : (shortUnitList as readonly string[]);
  return list.some((u) => u.toLowerCase().includes(lower)) ? 0 : -1;
}

const LIST_KEY = "kalvora.unitCatalogExtended";

export function readFullUnitChoice(): boolean {
  return readStoredText(LIST_KEY) === "1";
}

export function storeFullUnitChoice(full: boolean): void {
  // When storage refuses, the choice still holds for this field.
  tryWriteStoredText(LIST_KEY, full ? "1" : "0");
}
