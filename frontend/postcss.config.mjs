// The theme's utility classes are generated from the class names the markup uses.
export default {
  plugins: {
    "@tailwindcss/postcss": {},
  },
};
