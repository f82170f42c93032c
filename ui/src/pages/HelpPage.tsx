import { useEffect, useMemo, useRef, useState } from "react";
import { useLocation } from "react-router";
import { helpSections, searchHelp } from "../help/helpSections";
import { PageFrame } from "../shell/PageFrame";

export function HelpPage() {
  const [query, setQuery] = useState("");
  const searchRef = useRef<HTMLInputElement>(null);
  // Every visit gets a new location key, also F1 pressed while the guide is already shown.
  const { key } = useLocation();
  const found = useMemo(() => searchHelp(helpSections, query), [query]);

  useEffect(() => {
    searchRef.current?.focus();
  }, [key]);

  return (
    <PageFrame>
      <div className="mx-auto flex max-w-[48rem] flex-col gap-4 p-4 pb-16">
        <header>
          <h1 className="text-lg font-semibold text-[var(--text)]">Руководство пользователя</h1>
          <p className="text-sm text-[var(--text-muted)]">
            Полная справка по редактору. Открывается также клавишей F1.
          </p>
        </header>
        <label className="sr-only" htmlFor="help-search">
          Поиск по руководству
        </label>
        <input
          id="help-search"
          ref={searchRef}
          type="search"
          className="w-full"
          placeholder="Поиск: наценка, справочник, Excel…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {found.length === 0 ? (
          <p className="text-sm text-[var(--text-muted)]">Ничего не найдено. Попробуйте другое слово.</p>
        ) : (
          found.map((section) => (
            <article key={section.id} id={section.id} className="panel flex flex-col gap-2 p-4">
              <h2 className="text-base font-semibold text-[var(--text)]">{section.title}</h2>
              {section.paragraphs.map((paragraph) => (
                <p key={paragraph} className="text-sm leading-relaxed text-[var(--text-muted)]">
                  {paragraph}
                </p>
              ))}
            </article>
          ))
        )}
      </div>
    </PageFrame>
  );
}
