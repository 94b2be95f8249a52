// Checks a glTF or GLB file with the glTF validator and prints its report
// as JSON. Exits 0 when the report has no errors, 1 when it has, 2 when the
// file cannot be read.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

const file = process.argv[2];
if (!file) {
    console.error('usage: node validate-gltf.js FILE');
    process.exit(2);
}
let bytes;
try {
    bytes = new Uint8Array(fs.readFileSync(file));
} catch (error) {
    console.error(`${file}: ${error.message}`);
    process.exit(2);
}
validator.validateBytes(bytes, { uri: path.basename(file), maxIssues: 1000 })
    .then((report) => {
        console.log(JSON.stringify(report, null, 2));
        process.exit(report.issues.numErrors === 0 ? 0 : 1);
    })
    .catch((error) => {
        console.error(`${file}: ${error}`);
        process.exit(2);
    });
