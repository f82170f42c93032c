// Rows that come into the view while the grid scrolls are first drawn as plain text, which the
// engine lays out and paints in a fraction of the time of the fields; once the scrolling stops
// they get their fields a few rows a frame, so no frame of the scroll or of its end is long.

/** Rows given their fields in one frame once the scrolling has stopped. */
export const ROWS_PER_FRAME = 5;

/** The plain rows waiting for their fields, in the order they came into the view. */
export class PlainRowQueue {
  private readonly waiting = new Set<() => void>();
  private held = false;
  private frame = 0;

  /** Waits for the scrolling to stop, then draws the row's fields; the returned call cancels. */
  add(drawFields: () => void): () => void {
    this.waiting.add(drawFields);
    this.schedule();
    return () => {
      this.waiting.delete(drawFields);
    };
  }

  /** The view scrolls (true) or has stopped (false). */
  setScrolling(scrolling: boolean): void {
    this.held = scrolling;
    if (scrolling) this.cancel();
    else this.schedule();
  }

  /** The grid is gone. */
  dispose(): void {
    this.cancel();
    this.waiting.clear();
  }

  private cancel(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  private schedule(): void {
    if (this.held || this.frame || this.waiting.size === 0) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      if (this.held) return;
      let drawn = 0;
      for (const drawFields of this.waiting) {
        this.waiting.delete(drawFields);
        drawFields();
        if (++drawn === ROWS_PER_FRAME) break;
      }
      this.schedule();
    });
  }
}
