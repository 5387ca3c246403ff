// WebGL 1 drawing of the particle body: one program that draws every particle as a soft disc,
// a dynamic position buffer uploaded whole each frame and a static size buffer; on a dark body a
// second one that lays a shade over a band at the top when one is asked for.

export const ORB_VERTEX_SHADER = `
precision highp float;
attribute vec3 aPos;
attribute float aSize;
uniform mat4 uProjection;
uniform mat4 uView;
uniform mat4 uOrientation;
uniform float uPixelRatio;
varying float vDepthFade;
void main() {
  vec4 viewPos = uView * uOrientation * vec4(aPos, 1.0);
  gl_Position = uProjection * viewPos;
  float depth = -viewPos.z;
  gl_PointSize = clamp(aSize * uPixelRatio * 8.0 / max(depth, 0.1), 1.5, 8.0);
  float fade = clamp((depth - 7.0) / 8.0, 0.0, 1.0);
  vDepthFade = 1.0 - 0.45 * fade;
}
`;

export const ORB_FRAGMENT_SHADER = `
precision mediump float;
uniform vec3 uColor;
uniform float uLight;
varying float vDepthFade;
void main() {
  float r = distance(gl_PointCoord, vec2(0.5));
  if (r > 0.5) discard;
  float a = smoothstep(0.5, 0.0, r);
  if (uLight > 0.5) {
    // Over a light page nothing adds up into a glow: a disc with a soft rim only, so that
    // points of one or two pixels keep their colour instead of the faint edge of a falloff.
    gl_FragColor = vec4(uColor * vDepthFade, 0.85 * (1.0 - smoothstep(0.42, 0.5, r)));
  } else {
    gl_FragColor = vec4(uColor * vDepthFade * a * 14.0, 0.0);
  }
}
`;

// The shade over the band at the top: black whose cover falls evenly from 90 % at the top edge
// to none at the band's foot (as a CSS gradient from black at 90 % to transparent does), laid
// over what the points drew. The cover is interpolated between the quad's top and foot.
export const SHADE_VERTEX_SHADER = `
precision highp float;
attribute vec2 aCorner;
uniform float uFoot;
varying float vCover;
void main() {
  gl_Position = vec4(aCorner.x, mix(uFoot, 1.0, aCorner.y), 0.0, 1.0);
  vCover = 0.9 * aCorner.y;
}
`;

export const SHADE_FRAGMENT_SHADER = `
precision mediump float;
varying float vCover;
void main() {
  gl_FragColor = vec4(0.0, 0.0, 0.0, vCover);
}
`;

/** Column-major perspective projection. */
export function perspectiveMatrix(fov: number, aspect: number, near: number, far: number, m = new Float32Array(16)): Float32Array {
  const c = 1 / Math.tan(fov / 2);
  m.fill(0);
  m[0] = c / aspect;
  m[5] = c;
  m[10] = (far + near) / (near - far);
  m[11] = -1;
  m[14] = (2 * far * near) / (near - far);
  return m;
}

export function translationMatrix(z: number): Float32Array {
  const m = new Float32Array(16);
  m[0] = m[5] = m[10] = m[15] = 1;
  m[14] = z;
  return m;
}

/** Rotation about the vertical axis: x' = x·cos + z·sin, z' = z·cos − x·sin. */
export function rotationYMatrix(angle: number, m = new Float32Array(16)): Float32Array {
  const c = Math.cos(angle);
  const s = Math.sin(angle);
  m.fill(0);
  m[0] = c;
  m[2] = -s;
  m[5] = 1;
  m[8] = s;
  m[10] = c;
  m[15] = 1;
  return m;
}

export interface DrawFrame {
  pos: Float32Array;
  color: ArrayLike<number>;
  angle: number;
  n: number;
}

/** A canvas's CSS size and the pixel ratio to draw it at, for a canvas drawn off the page's thread. */
export interface CanvasSize {
  width: number;
  height: number;
  ratio: number;
}

export interface OrbRenderer {
  /**
   * Sets the backing store from the canvas's CSS size times the capped pixel ratio, or from the
   * size given (a canvas handed to a worker has no CSS size of its own there).
   */
  resize(size?: CanvasSize): void;
  /**
   * Shades a band this many CSS pixels tall at the top of every frame drawn from now on (0, as
   * at first: none), on a dark body only. A bar over the body can then leave its own gradient
   * out: as a window-wide layer of its own, it would be blended over the body again each frame.
   */
  setTopShade(height: number): void;
  draw(frame: DrawFrame): void;
  dispose(): void;
}

/** The device pixel ratio, capped at 2 for the backing store and the point sizes. */
export function pixelRatio(): number {
  return Math.min(typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1, 2);
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) console.error('Shader compile:', gl.getShaderInfoLog(shader));
  return shader;
}

/** Compiles and links a program; null (after logging why) when it does not link. */
function link(gl: WebGLRenderingContext, vertexSource: string, fragmentSource: string): WebGLProgram | null {
  const vertex = compile(gl, gl.VERTEX_SHADER, vertexSource);
  const fragment = compile(gl, gl.FRAGMENT_SHADER, fragmentSource);
  const program = gl.createProgram();
  if (!program) return null;
  if (vertex) gl.attachShader(program, vertex);
  if (fragment) gl.attachShader(program, fragment);
  gl.linkProgram(program);
  if (vertex) gl.deleteShader(vertex);
  if (fragment) gl.deleteShader(fragment);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.error('Shader link:', gl.getProgramInfoLog(program));
    gl.deleteProgram(program);
    return null;
  }
  return program;
}

/**
 * Sets up WebGL on the canvas for n particles. Returns null (after logging why) when there is
 * no context or the program does not link; the canvas then stays empty.
 */
export function createOrbRenderer(
  canvas: HTMLCanvasElement | OffscreenCanvas,
  sizes: Float32Array,
  initialPositions: Float32Array,
  lightBackground: boolean,
  shaders: { vertex: string; fragment: string } = { vertex: ORB_VERTEX_SHADER, fragment: ORB_FRAGMENT_SHADER },
): OrbRenderer | null {
  // No depth buffer and no multisampling: nothing is drawn with a depth test, the points are soft
  // discs already, and on a software rasteriser (the desktop program under Mesa) clearing an unread
  // depth buffer and resolving four samples a pixel every frame hold up the page's thread.
  const gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: false, depth: false, antialias: false }) as WebGLRenderingContext | null;
  if (!gl) {
    console.error('ParticleOrb: WebGL not supported');
    return null;
  }
  const program = link(gl, shaders.vertex, shaders.fragment);
  if (!program) return null;
  gl.useProgram(program);
  const aPos = gl.getAttribLocation(program, 'aPos');
  const aSize = gl.getAttribLocation(program, 'aSize');
  const uProjection = gl.getUniformLocation(program, 'uProjection');
  const uView = gl.getUniformLocation(program, 'uView');
  const uOrientation = gl.getUniformLocation(program, 'uOrientation');
  const uPixelRatio = gl.getUniformLocation(program, 'uPixelRatio');
  const uColor = gl.getUniformLocation(program, 'uColor');
  const uLight = gl.getUniformLocation(program, 'uLight');

  const positionBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, positionBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, initialPositions, gl.DYNAMIC_DRAW);
  const sizeBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, sizeBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, sizes, gl.STATIC_DRAW);

  gl.enable(gl.BLEND);
  if (lightBackground) {
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    gl.clearColor(0, 0, 0, 0);
  } else {
    gl.blendFunc(gl.ONE, gl.ONE);
    gl.clearColor(0, 0, 0, 1);
  }
  gl.uniform1f(uLight, lightBackground ? 1 : 0);
  gl.uniformMatrix4fv(uView, false, translationMatrix(-10));

  // The top band's shade, set up when first asked for (a dark body only: over a light page a
  // shade of the page's own would have to cover what lies behind the canvas too). A shade that
  // does not link is left out, with the body drawn all the same.
  let shade: { program: WebGLProgram; buffer: WebGLBuffer | null; aCorner: number; uFoot: WebGLUniformLocation | null } | null = null;
  let shadeFailed = false;
  let shadeHeight = 0;
  const shadeProgram = () => {
    if (shade || shadeFailed) return shade;
    const shaded = link(gl, SHADE_VERTEX_SHADER, SHADE_FRAGMENT_SHADER);
    if (!shaded) {
      shadeFailed = true;
      return null;
    }
    const buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    // A strip across the band: x from edge to edge, y 1 at the top edge and 0 at the foot.
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, 0, 1, 0, -1, 1, 1, 1]), gl.STATIC_DRAW);
    shade = { program: shaded, buffer, aCorner: gl.getAttribLocation(shaded, 'aCorner'), uFoot: gl.getUniformLocation(shaded, 'uFoot') };
    return shade;
  };

  // Scratch matrices, so drawing a frame allocates nothing.
  const projection = new Float32Array(16);
  const orientation = new Float32Array(16);
  // The pixel ratio a worker was given; on the page it is read afresh each frame.
  let givenRatio: number | null = null;
  // The backing store's pixels per CSS pixel, as last sized.
  let scale = 1;

  return {
    resize(size) {
      givenRatio = size ? Math.min(size.ratio || 1, 2) : null;
      const ratio = givenRatio ?? pixelRatio();
      const cssWidth = size ? size.width : (canvas as HTMLCanvasElement).clientWidth || window.innerWidth;
      const cssHeight = size ? size.height : (canvas as HTMLCanvasElement).clientHeight || window.innerHeight;
      const width = Math.max(1, Math.round(cssWidth * ratio));
      const height = Math.max(1, Math.round(cssHeight * ratio));
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      scale = height / Math.max(1, cssHeight);
      gl.viewport(0, 0, width, height);
    },
    setTopShade(height) {
      shadeHeight = !lightBackground && Number.isFinite(height) && height > 0 ? height : 0;
    },
    draw({ pos, color, angle, n }) {
      gl.useProgram(program);
      gl.uniformMatrix4fv(uProjection, false, perspectiveMatrix(Math.PI / 3, canvas.width / canvas.height, 0.1, 100, projection));
      gl.uniformMatrix4fv(uOrientation, false, rotationYMatrix(angle, orientation));
      gl.uniform1f(uPixelRatio, givenRatio ?? pixelRatio());
      gl.uniform3f(uColor, color[0]!, color[1]!, color[2]!);
      gl.bindBuffer(gl.ARRAY_BUFFER, positionBuffer);
      gl.bufferSubData(gl.ARRAY_BUFFER, 0, pos);
      gl.enableVertexAttribArray(aPos);
      gl.vertexAttribPointer(aPos, 3, gl.FLOAT, false, 0, 0);
      gl.bindBuffer(gl.ARRAY_BUFFER, sizeBuffer);
      gl.enableVertexAttribArray(aSize);
      gl.vertexAttribPointer(aSize, 1, gl.FLOAT, false, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.drawArrays(gl.POINTS, 0, n);
      const band = shadeHeight > 0 ? shadeProgram() : null;
      if (!band) return;
      gl.useProgram(band.program);
      gl.uniform1f(band.uFoot, 1 - (2 * Math.min(shadeHeight * scale, canvas.height)) / canvas.height);
      gl.disableVertexAttribArray(aPos);
      gl.disableVertexAttribArray(aSize);
      gl.bindBuffer(gl.ARRAY_BUFFER, band.buffer);
      gl.enableVertexAttribArray(band.aCorner);
      gl.vertexAttribPointer(band.aCorner, 2, gl.FLOAT, false, 0, 0);
      // Colour: what lies there times (1 − cover), as the gradient blended over it would give;
      // the drawing buffer's alpha (opaque) is kept.
      gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ZERO, gl.ONE);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.disableVertexAttribArray(band.aCorner);
      gl.blendFunc(gl.ONE, gl.ONE);
    },
    dispose() {
      gl.deleteBuffer(positionBuffer);
      gl.deleteBuffer(sizeBuffer);
      gl.deleteProgram(program);
      if (shade) {
        gl.deleteBuffer(shade.buffer);
        gl.deleteProgram(shade.program);
      }
    },
  };
}
