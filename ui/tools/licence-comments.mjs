// A build step of the page: the licence comments of the packages bundled
// into the script (`/*! … */`, or a block naming @license or @preserve), put
// at its top once each. The bundler drops a module's leading comment along
// with the imports it sits on, so they are read off each module's own code,
// and written once the script is laid out, which would drop them again.
const LICENCE_COMMENT = /\/\*(?:![\s\S]*?|\*?[^*]*(?:\*(?!\/)[^*]*)*?@(?:license|preserve)\b[\s\S]*?)\*\//g;

/** @returns {import("vite").Plugin} */
export function licenceComments() {
  return {
    name: "tovrin-licence-comments",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== "chunk") continue;
        const comments = [];
        for (const [id, module] of Object.entries(chunk.modules)) {
          if (!(module.renderedLength > 0) || !id.includes("/node_modules/")) continue;
          for (const comment of this.getModuleInfo(id)?.code?.match(LICENCE_COMMENT) ?? []) {
            if (!comments.includes(comment)) comments.push(comment);
          }
        }
        if (comments.length) chunk.code = `${comments.join("\n")}\n${chunk.code}`;
      }
    },
  };
}
