export * from "./settings";
export * from "./columns";
export * from "./fonts";
export * from "./theme";
