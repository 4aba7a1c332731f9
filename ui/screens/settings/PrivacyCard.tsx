import { ShieldCheck } from 'lucide-react';
import { SectionCard } from '../files/SectionCard';

const PROMISES = [
  'Your file index stays on this computer.',
  'Pindor never uploads your files. Duplicate checks compare them on this computer.',
  'Pindor AI only receives the words you search for, and file names, sizes and dates for clean-up ideas.',
  'Nothing is deleted. Clean-ups move files, and you can undo each one.',
];

export function PrivacyCard() {
  return (
    <SectionCard title="Privacy">
      <div className="stack privacy-body">
        {PROMISES.map((line) => (
          <div key={line} className="row privacy-line">
            <ShieldCheck size={18} className="success" aria-hidden="true" />
            <span className="small">{line}</span>
          </div>
        ))}
      </div>
    </SectionCard>
  );
}
