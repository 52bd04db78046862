"""The report on both programs: the debug configuration taken apart one step
at a time, measured in interleaved rounds, with intervals and verdicts.

    configurations  the ladder of builds, the steps between them, the comparisons
    output          reading the programs' timed lines
    statistics      medians, their intervals, paired ratios and verdicts
    analysis        each line per configuration, the steps, the comparisons
    code            what the compiler made of each loop, from the binary
    measuring       building, the order of the runs, running them
    machine         what the machine is and how noisy it was
    charts          the gnuplot charts
    benchmarks      the Google Benchmark cross-check
    document        report.md and measurements.json
    main            the entry point: python3 tools/report.py
"""
