// The line under a wallet's amount field: why the typed text is not an amount, or the amount
// exactly as it will be sent. Both wallet pages (the user's and the operator's) show it.

import { useTranslator, type Translator } from '../../../shell/i18n';
import { AMOUNT_DECIMALS, formatDecimal, type AmountProblem, type AmountReading } from './amount';

const EXAMPLE = '1234.5';

/** The refusal of `problem` in the translator's language (namespace `walletAmount`). */
export function amountProblemText(t: Translator, problem: AmountProblem): string {
  return t(problem, { example: formatDecimal(EXAMPLE, t.locale), max: AMOUNT_DECIMALS });
}

export function AmountNote({ reading, preview, className = '' }: { reading: AmountReading; preview: (amount: string) => string; className?: string }) {
  const t = useTranslator('walletAmount');
  if (reading.state === 'empty') return null;
  if (reading.state === 'refused') {
    return (
      <p data-amount-problem={reading.problem} className={`text-xs text-amber-400 ${className}`}>
        {amountProblemText(t, reading.problem)}
      </p>
    );
  }
  return (
    <p data-amount-preview className={`text-xs text-zinc-300 ${className}`}>
      {preview(reading.amount)}
    </p>
  );
}
