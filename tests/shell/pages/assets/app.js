export const greeting = "héllo";
