/**
 * The background update check the shell runs once after start. It reports
 * nothing; until the update flow exists it checks nothing either.
 */
export async function quietUpdateCheck(): Promise<void> {}
