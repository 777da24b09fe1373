// The added-object records live with the develop settings.
export type { AddedObject, ObjectShadow, ObjectUniform, Sprite, Vec3, Vec4 } from "../develop";
