// Vite hands a file's text to the tests when its import ends in "?raw".
declare module "*?raw" {
  const text: string;
  export default text;
}
