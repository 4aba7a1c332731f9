export interface AssistantEntry {
  label: string;
  text: string;
}

// Characters a POSIX shell treats specially anywhere in a word, and control
// characters; a path holding any of them is quoted so that nothing in it runs
// or expands.
// eslint-disable-next-line no-control-regex -- the control characters are the point
const SHELL_SPECIAL = /[\u0000-\u001f\u007f'"$`\\!;&|<>()[\]{}*?~#]/;

/** The path as one word of a shell command line. */
export function shellWord(path: string): string {
  if (SHELL_SPECIAL.test(path)) return `'${path.replace(/'/g, `'\\''`)}'`;
  if (/\s/.test(path)) return `"${path}"`;
  return path;
}

/** The three ways to register Pindor's MCP mode, built from the executable's path. */
export function assistantEntries(path: string): AssistantEntry[] {
  const word = shellWord(path);
  return [
    { label: 'Claude Code', text: `claude mcp add pindor -- ${word} --mcp` },
    { label: 'Codex', text: `codex mcp add pindor -- ${word} --mcp` },
    {
      label: 'Claude Desktop and other apps (JSON)',
      text: JSON.stringify({ mcpServers: { pindor: { command: path, args: ['--mcp'] } } }, null, 2),
    },
  ];
}
