// Fixed-size maps that forget the entry added first.

/** Stores the value as the newest entry and drops the oldest ones beyond `limit`. */
export function addBounded<K, V>(map: Map<K, V>, key: K, value: V, limit: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > limit) {
    const oldest = map.keys().next().value as K;
    map.delete(oldest);
  }
}
