import { GROUP_NAMES } from "../store";

/** The chosen list after ticking or clearing one group: a ticked name goes to the end. */
export function toggleGroup(groups: readonly string[], name: string, on: boolean): string[] {
  const rest = groups.filter((g) => g !== name);
  return on ? [...rest, name] : rest;
}

export interface GroupPickerProps {
  groups: readonly string[];
  setGroups: (groups: string[]) => void;
}

/** Check boxes for the settings groups that copy, paste, sync and presets carry. */
export function GroupPicker({ groups, setGroups }: GroupPickerProps) {
  return (
    <div className="mt-3 flex flex-col gap-2">
      <div className="flex gap-1.5">
        <button type="button" className="btn btn-sm" onClick={() => setGroups([...GROUP_NAMES])}>
          All
        </button>
        <button type="button" className="btn btn-sm" onClick={() => setGroups([])}>
          None
        </button>
      </div>
      <div className="grid grid-cols-2 gap-1">
        {GROUP_NAMES.map((name) => (
          <label key={name} className="flex items-center gap-2 text-sm text-zinc-300">
            <input
              type="checkbox"
              checked={groups.includes(name)}
              onChange={(e) => setGroups(toggleGroup(groups, name, e.currentTarget.checked))}
            />
            {name}
          </label>
        ))}
      </div>
    </div>
  );
}
