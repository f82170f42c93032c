import { useRef, useState, type ChangeEvent } from "react";
import { CommandApi } from "../api/commands";
import { saveFileDialog } from "../api/dialogs";
import { forceExtension, safeFileName } from "../api/files";
import type { PollReply } from "../api/types";
import { editedEstimateData, flushEditedEstimate } from "../lines/editedEstimate";
import { DecimalInput } from "../inputs/DecimalInput";
import {
  commentTexts,
  decisionText,
  failureText,
  logoTooLargeText,
  maxLogoBytes,
  newStage,
  noNetworkText,
  printProposal,
  proposalHtml,
  proposalSnapshot,
  readProposalSettings,
  stageAmount,
  writeProposalSettings,
  type PaymentStage,
  type ProposalEstimate,
  type ProposalSettings,
} from "./proposal";
import { useProposalPoll } from "./useProposalPoll";

export interface ProposalPanelProps {
  data: ProposalEstimate;
  onClose: () => void;
  /** Receives the new `kp_json` text; the editor applies it as an update of the estimate. */
  onPersist: (kpJson: string) => void;
}

/** The estimate as saved: pending edits are saved first, so lines typed just before count. */
async function savedData(fallback: ProposalEstimate): Promise<ProposalEstimate> {
  await flushEditedEstimate();
  return editedEstimateData() ?? fallback;
}

export function ProposalPanel({ data, onClose, onPersist }: ProposalPanelProps) {
  const [initial] = useState(() => readProposalSettings(data.estimate.kp_json));
  const [title, setTitle] = useState(initial.title || data.estimate.object_name);
  const [stages, setStages] = useState<PaymentStage[]>(initial.stages);
  const [logo, setLogo] = useState<string | null>(initial.logo_b64 ?? null);
  const [token, setToken] = useState<string | null>(initial.token ?? null);
  const [link, setLink] = useState("");
  const [error, setError] = useState("");
  const [poll, setPoll] = useState<PollReply | null>(null);
  const [busy, setBusy] = useState(false);
  const logoInputRef = useRef<HTMLInputElement>(null);

  // The latest values for handlers that finish after an await.
  const dataRef = useRef(data);
  dataRef.current = data;
  const settingsRef = useRef<ProposalSettings>({ title, stages, logo_b64: logo, token });
  settingsRef.current = { title, stages, logo_b64: logo, token };

  const persist = (changes: Partial<ProposalSettings> = {}) =>
    onPersist(writeProposalSettings({ ...settingsRef.current, ...changes }));

  useProposalPoll(token, (reply) => {
    setPoll(reply);
    if (reply.revoked) setLink("");
  });

  const snapshotNow = async () => {
    const saved = await savedData(dataRef.current);
    const { title, stages } = settingsRef.current;
    return proposalSnapshot(saved, { title, stages });
  };

  const changeStage = (index: number, change: Partial<PaymentStage>) =>
    setStages((list) => list.map((s, i) => (i === index ? { ...s, ...change } : s)));

  const chooseLogo = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    if (file.size > maxLogoBytes) return setError(logoTooLargeText);
    // A fitting logo answers the refusal of the one before it; other errors stay.
    setError((shown) => (shown === logoTooLargeText ? "" : shown));
    const reader = new FileReader();
    reader.onload = () => {
      const text = typeof reader.result === "string" ? reader.result : "";
      setLogo(text);
      persist({ logo_b64: text });
    };
    reader.readAsDataURL(file);
  };

  const savePdf = async () => {
    setError("");
    try {
      const snapshot = await snapshotNow();
      printProposal(proposalHtml(snapshot, settingsRef.current.logo_b64), settingsRef.current.title || "КП");
    } catch (e) {
      setError(failureText(e));
    }
  };

  const saveHtml = async () => {
    setError("");
    try {
      const typed = settingsRef.current.title;
      const chosen = await saveFileDialog({
        defaultPath: `${typed.trim() === "" ? "kp" : safeFileName(typed)}.html`,
        filters: [{ name: "HTML", extensions: ["html"] }],
      });
      if (!chosen) return;
      const snapshot = await snapshotNow();
      await CommandApi.writeUtf8(forceExtension(chosen, "html"), proposalHtml(snapshot, settingsRef.current.logo_b64));
    } catch (e) {
      setError(failureText(e));
    }
  };

  const publish = async () => {
    setBusy(true);
    setError("");
    try {
      const snapshot = await snapshotNow();
      const reply = await CommandApi.proposalPublish(snapshot, settingsRef.current.token ?? null);
      setToken(reply.token);
      setLink(reply.url);
      persist({ token: reply.token });
    } catch (e) {
      setError(failureText(e, noNetworkText));
    } finally {
      setBusy(false);
    }
  };

  const revoke = async () => {
    const current = settingsRef.current.token;
    if (!current) return;
    setBusy(true);
    setError("");
    try {
      await CommandApi.proposalRevoke(current);
      setToken(null);
      setLink("");
      setPoll(null);
      persist({ token: null });
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  const decision = decisionText(poll);
  const comments = commentTexts(poll);

  return (
    <section
      className="panel no-print flex max-w-[36rem] shrink-0 flex-col gap-3 p-3 text-sm"
      aria-label="Коммерческое предложение"
    >
      <div className="flex items-center justify-between gap-2">
        <h2 className="text-base font-semibold">Коммерческое предложение</h2>
        <button type="button" onClick={onClose}>
          Закрыть
        </button>
      </div>

      <label className="flex flex-col gap-1">
        <span>Заголовок</span>
        <input type="text" value={title} onChange={(e) => setTitle(e.target.value)} onBlur={() => persist()} />
      </label>
      <div className="flex flex-col gap-1">
        <span id="proposal-logo-label">Логотип</span>
        {/* The browser's own file field speaks the system's language; ours always speaks Russian. */}
        <div className="flex items-center gap-2">
          <button
            type="button"
            className="btn-secondary self-start"
            aria-describedby="proposal-logo-label"
            onClick={() => logoInputRef.current?.click()}
          >
            Выбрать файл
          </button>
          <span className="text-sm text-[var(--text-muted)]">{logo ? "Логотип выбран" : "Файл не выбран"}</span>
        </div>
        <input
          ref={logoInputRef}
          type="file"
          accept="image/*"
          className="hidden"
          aria-labelledby="proposal-logo-label"
          tabIndex={-1}
          onChange={chooseLogo}
        />
      </div>
      {logo ? (
        <img
          src={logo}
          alt="Логотип"
          style={{ height: "3rem", width: "auto", objectFit: "contain", alignSelf: "flex-start" }}
        />
      ) : null}

      <div className="flex flex-col gap-2">
        <div className="flex items-center justify-between gap-2">
          <span className="font-medium">Этапы оплаты</span>
          <button
            type="button"
            onClick={() => {
              const next = [...settingsRef.current.stages, newStage()];
              setStages(next);
              persist({ stages: next });
            }}
          >
            Добавить этап
          </button>
        </div>
        {stages.map((stage, index) => (
          <div key={index} className="flex items-center gap-2" data-testid="proposal-stage">
            <input
              type="text"
              className="min-w-0 flex-1"
              aria-label="Этап"
              value={stage.title}
              onChange={(e) => changeStage(index, { title: e.target.value })}
              onBlur={() => persist()}
            />
            <AmountInput
              amount={stage.amount}
              onChange={(amount) => changeStage(index, { amount })}
              onBlur={() => persist()}
            />
            <button
              type="button"
              onClick={() => {
                const next = settingsRef.current.stages.filter((_, i) => i !== index);
                setStages(next);
                persist({ stages: next });
              }}
            >
              Удалить
            </button>
          </div>
        ))}
      </div>

      <div className="flex flex-wrap gap-2">
        <button type="button" className="btn-primary" onClick={savePdf}>
          Сохранить PDF
        </button>
        <button type="button" onClick={saveHtml}>
          Сохранить HTML
        </button>
        <button type="button" disabled={busy} onClick={publish}>
          Ссылка для заказчика
        </button>
        {token ? (
          <button type="button" className="btn-secondary" disabled={busy} onClick={revoke}>
            Отозвать ссылку
          </button>
        ) : null}
      </div>

      {busy ? (
        <p role="status" className="text-sm opacity-70">
          Ждём ответа сервиса…
        </p>
      ) : null}
      {link ? (
        <div className="flex items-center gap-2">
          <span className="break-all" data-testid="proposal-link">
            {link}
          </span>
          <button type="button" onClick={() => void navigator.clipboard?.writeText(link)}>
            Копировать
          </button>
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="text-red-600">
          {error}
        </p>
      ) : null}
      {decision ? <p data-testid="proposal-decision">{decision}</p> : null}
      {comments.length ? (
        <ul data-testid="proposal-comments">
          {comments.map((text, i) => (
            <li key={i}>{text}</li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}

/** The amount follows the typed text ("-" and an empty field count 0 until more is typed). */
function AmountInput({
  amount,
  onChange,
  onBlur,
}: {
  amount: number;
  onChange: (n: number) => void;
  onBlur: () => void;
}) {
  return (
    <DecimalInput
      aria-label="Сумма этапа"
      className="w-24 text-right"
      value={stageAmount(amount)}
      onValue={onChange}
      onBlur={onBlur}
    />
  );
}
