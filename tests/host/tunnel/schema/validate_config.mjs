// Checks the configurations our builder writes against a published JSON schema of the proxy
// core's configuration format, so a typo in a key or a wrongly typed value fails here rather
// than in the field.
//
// node validate_config.mjs <schema.json> <samples program>
import Ajv2020 from "ajv/dist/2020.js";
import addFormats from "ajv-formats";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const [schemaPath, samplesProgram] = process.argv.slice(2);
const schema = JSON.parse(readFileSync(schemaPath, "utf8"));

// The schema labels its parts with a plain "id" annotation, which draft 2020-12 validators
// reject as an old-style identifier; it carries no constraint.
const stripIds = (node) => {
  if (Array.isArray(node)) {
    node.forEach(stripIds);
  } else if (node && typeof node === "object") {
    if (typeof node.id === "string") delete node.id;
    Object.values(node).forEach(stripIds);
  }
};
stripIds(schema);

const ajv = new Ajv2020({ strict: false, allErrors: true, logger: false });
addFormats(ajv);
const validate = ajv.compile(schema);

const samples = execFileSync(samplesProgram, ["--list"], { encoding: "utf8" }).split("\n").filter(Boolean);
let failures = 0;
for (const name of samples) {
  const text = execFileSync(samplesProgram, [name], { encoding: "utf8" });
  const config = JSON.parse(text);
  if (validate(config)) {
    console.log(`valid: ${name}`);
  } else {
    failures++;
    console.log(`invalid: ${name}`);
    console.log(JSON.stringify(validate.errors, null, 2));
  }
}
if (samples.length === 0) {
  console.log("no samples");
  failures++;
}
process.exit(failures === 0 ? 0 : 1);
