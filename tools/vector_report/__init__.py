"""The report on both programs: the debug configuration taken apart one step
at a time, measured in interleaved rounds, with intervals and verdicts.

    policy          every rule the measuring and the analysis decide by
    configurations  the ladder of builds, the steps between them, the roles
    timed_lines     the programs' timed lines, by place and by role
    output          reading the programs' timed lines
    record          the results record: what one run measured, to and from JSON
    settings        how a run's attempts ran, as values
    statistics      medians, their intervals, paired ratios and verdicts
    blocks          the rounds as blocks: layout effects, Friedman, variance
                    shares, the crossing contrast by exact permutation
    judging, host   each attempt's lines judged; what the host did over a record
    lines, steps, comparisons, layouts, control, goals, against, noise,
    crosscheck      the studies of a record, each with its own types
    derived         Derived, which gathers them; analysis makes it
    code            what the compiler made of each loop, from the binary
    measuring       building, the order of the runs, running them
    machine         what the machine is and how noisy it was
    charts          the gnuplot charts
    benchmarks      the Google Benchmark cross-check
    cells           how a figure or a rule is printed
    document        report.md
    lesson          the README's block, the handout and --lesson's page
    main            the entry point: python3 tools/report.py
"""
