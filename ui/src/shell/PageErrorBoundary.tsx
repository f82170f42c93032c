import { Component, type ReactNode } from "react";
import { Link, useLocation } from "react-router";

type Props = { children: ReactNode };
type BoundaryProps = Props & { pathname: string };
// The path the page failed on; null while it works.
type BoundaryState = { failedAt: string | null };

class Boundary extends Component<BoundaryProps, BoundaryState> {
  state: BoundaryState = { failedAt: null };

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failedAt: "" };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    if (state.failedAt === "") return { failedAt: props.pathname };
    // Another path draws its page again (the same page element stays mounted across paths).
    if (state.failedAt !== null && state.failedAt !== props.pathname) return { failedAt: null };
    return null;
  }

  render() {
    if (this.state.failedAt === null) return this.props.children;
    return (
      <div className="page-error panel m-4 flex max-w-[40rem] flex-col gap-2 p-4 text-sm" role="alert">
        <h1 className="text-base font-semibold text-[var(--text)]">Страница не открылась</h1>
        <p className="text-[var(--text-muted)]">
          Не удалось загрузить эту часть программы. Вернитесь к списку смет; если страница не откроется и потом,
          перезапустите Vornex.
        </p>
        <Link to="/" className="btn-primary self-start rounded px-3 py-1">
          К списку смет
        </Link>
      </div>
    );
  }
}

/**
 * Around a page that is read as a script chunk of its own: a chunk that cannot be loaded (or a
 * page that fails while drawing) shows a message with the way back to the list instead of
 * leaving the window blank. Going to another path tries the page again.
 */
export function PageErrorBoundary({ children }: Props) {
  const { pathname } = useLocation();
  return <Boundary pathname={pathname}>{children}</Boundary>;
}
