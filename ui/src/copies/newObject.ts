import { CommandApi } from "../api/commands";
import type { EstimateData } from "../api/types";

/**
 * The proposal settings without their public-link token; the text unchanged when it holds none
 * or cannot be read.
 */
export function withoutProposalToken(kpJson: string | null): string | null {
  if (!kpJson) return kpJson;
  let parsed: unknown;
  try {
    parsed = JSON.parse(kpJson);
  } catch {
    return kpJson;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return kpJson;
  const settings = parsed as Record<string, unknown>;
  if (settings.token === undefined || settings.token === null) return kpJson;
  return JSON.stringify({ ...settings, token: null });
}

/**
 * Copies an estimate for a new object. The copy must not carry the first customer's proposal
 * link: publishing from it would overwrite that customer's proposal, so it is saved without it.
 */
export async function duplicateAsNewObject(id: number): Promise<EstimateData> {
  const copy = await CommandApi.duplicateEstimate(id);
  const kpJson = withoutProposalToken(copy.estimate.kp_json);
  if (kpJson === copy.estimate.kp_json) return copy;
  return CommandApi.saveEstimate({ ...copy, estimate: { ...copy.estimate, kp_json: kpJson } });
}
