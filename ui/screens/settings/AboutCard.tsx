import { useEffect, useState } from 'react';
import { appVersion, BRAND, isDesktop, updatesEnabled } from '../../core';
import { Button } from '../../kit';
import { SectionCard } from '../files/SectionCard';
import { checkForUpdates } from './updates';

/** "Pindor version 0.2.1 by Moravent", or without the version when none is known. */
export function aboutLine(version: string): string {
  return `${BRAND.name}${version ? ` version ${version}` : ''} by ${BRAND.company}`;
}

export function AboutCard() {
  const [version, setVersion] = useState('');
  const [allowed, setAllowed] = useState(false);
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    let gone = false;
    if (isDesktop()) {
      appVersion().then(
        (answer) => !gone && setVersion(typeof answer === 'string' ? answer : ''),
        () => {},
      );
    }
    updatesEnabled().then((answer) => !gone && setAllowed(answer));
    return () => {
      gone = true;
    };
  }, []);

  const check = async () => {
    setChecking(true);
    try {
      await checkForUpdates();
    } finally {
      setChecking(false);
    }
  };

  return (
    <SectionCard title="About">
      <div className="stack about-body">
        <p className="small">{aboutLine(version)}</p>
        <div className="row">
          {allowed && (
            <Button variant="secondary" size="sm" loading={checking} onClick={() => void check()}>
              Check for updates
            </Button>
          )}
          {BRAND.supportUrl !== '' && (
            <a className="small" href={BRAND.supportUrl} target="_blank" rel="noreferrer noopener">
              Contact support
            </a>
          )}
        </div>
      </div>
    </SectionCard>
  );
}
