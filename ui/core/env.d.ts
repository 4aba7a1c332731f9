interface ImportMetaEnv {
  /** The maker's contact page, shown as "Contact support"; empty or unset: none. */
  readonly VITE_SUPPORT_URL?: string;
}
