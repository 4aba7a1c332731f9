import { Star } from 'lucide-react';
import { toggleFavorite, usePrefs } from '../../core';
import { Button, IconButton } from '../../kit';

export interface FavoriteButtonProps {
  path: string;
  /** "icon": the row's star; "text": the sheet's labelled button. */
  look?: 'icon' | 'text';
}

/** The star that adds a file to the favourites or takes it out. */
export function FavoriteButton({ path, look = 'icon' }: FavoriteButtonProps) {
  const favorite = usePrefs().favorites.includes(path);
  const label = favorite ? 'Remove from favorites' : 'Add to favorites';
  if (look === 'text') {
    return (
      <Button
        variant="ghost"
        size="sm"
        className={favorite ? 'is-favorite' : undefined}
        icon={<Star size={15} fill={favorite ? 'currentColor' : 'none'} aria-hidden="true" />}
        onClick={() => toggleFavorite(path)}
      >
        {label}
      </Button>
    );
  }
  return (
    <IconButton
      size="sm"
      label={label}
      className={favorite ? 'is-favorite' : 'row-hover-only'}
      icon={<Star size={16} fill={favorite ? 'currentColor' : 'none'} aria-hidden="true" />}
      onClick={() => toggleFavorite(path)}
    />
  );
}
