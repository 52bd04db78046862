"""The writers: report.md, the README's block and the lesson, the charts,
the verdicts' words and measurements.json. They format what analysis/
derived; they may import any layer below."""
