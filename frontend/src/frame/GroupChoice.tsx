import { GROUP_NAMES } from "../store";

/** The settings groups as check boxes, in their fixed order. */
export function GroupChoice({ groups, setGroups }: { groups: readonly string[]; setGroups: (g: string[]) => void }) {
  return (
    <div className="mt-3 grid grid-cols-2 gap-1">
      {GROUP_NAMES.map((name) => (
        <label key={name} className="flex items-center gap-2 text-sm text-zinc-300">
          <input
            type="checkbox"
            checked={groups.includes(name)}
            onChange={(e) => {
              const on = e.currentTarget.checked;
              setGroups(GROUP_NAMES.filter((g) => (g === name ? on : groups.includes(g))));
            }}
          />
          {name}
        </label>
      ))}
    </div>
  );
}
