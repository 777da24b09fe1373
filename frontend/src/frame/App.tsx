export function App() {
  return <main className="app-frame">Quillmere</main>;
}
