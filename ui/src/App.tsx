export function App() {
  return <div>Tovrin</div>;
}
