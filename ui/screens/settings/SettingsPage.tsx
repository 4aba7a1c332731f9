import { PageIntro } from '../files/PageIntro';
import { AboutCard } from './AboutCard';
import { AppearanceCard } from './AppearanceCard';
import { AssistantCard } from './AssistantCard';
import { FoldersCard } from './FoldersCard';
import { PrivacyCard } from './PrivacyCard';
import './settings.css';

export function SettingsPage() {
  return (
    <div className="stack page settings-page">
      <PageIntro title="Settings">Choose where Pindor looks, and how it looks.</PageIntro>
      <div className="settings-grid">
        <FoldersCard />
        <AssistantCard />
        <AppearanceCard />
        <PrivacyCard />
        <AboutCard />
      </div>
    </div>
  );
}
