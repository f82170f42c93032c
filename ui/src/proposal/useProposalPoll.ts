import { useEffect, useRef } from "react";
import { CommandApi } from "../api/commands";
import type { PollReply } from "../api/types";

export const pollIntervalMs = 60_000;

/**
 * Polls the customer's answer for `token`: at once, whenever the window gains focus and every
 * minute. A poll never starts while one is pending; a reply for a token that is no longer the
 * current one is dropped, and a failed poll is ignored.
 */
export function useProposalPoll(token: string | null | undefined, onReply: (reply: PollReply) => void): void {
  const onReplyRef = useRef(onReply);
  onReplyRef.current = onReply;

  useEffect(() => {
    if (!token) return;
    let current = true;
    let pending = false;
    const poll = () => {
      if (pending || !current) return;
      pending = true;
      CommandApi.proposalPoll(token)
        .then(
          (reply) => {
            if (current) onReplyRef.current(reply);
          },
          () => undefined,
        )
        .finally(() => {
          pending = false;
        });
    };
    poll();
    const timer = window.setInterval(poll, pollIntervalMs);
    window.addEventListener("focus", poll);
    return () => {
      current = false;
      window.clearInterval(timer);
      window.removeEventListener("focus", poll);
    };
  }, [token]);
}
