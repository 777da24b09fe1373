// Fixed-size maps that forget the entry added first.

/** Stores the value as the newest entry and drops the oldest ones beyond `limit`; answers the values dropped. */
export function addBounded<K, V>(map: Map<K, V>, key: K, value: V, limit: number): V[] {
  const dropped: V[] = [];
  const replaced = map.get(key);
  if (map.delete(key)) dropped.push(replaced as V);
  map.set(key, value);
  while (map.size > limit) {
    const [oldest, gone] = map.entries().next().value as [K, V];
    map.delete(oldest);
    dropped.push(gone);
  }
  return dropped;
}
